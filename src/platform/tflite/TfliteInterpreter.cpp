/*
 * Turns a parsed model into a list of kernel calls at construction, then replays that list for
 * each frame. Constants are kept in values_, while computed tensors share one arena_ through the
 * places in offset_. Preparation folds activations and additions into earlier operators, then
 * plans the arena, then checks each remaining operator and records it as a step. That order is
 * needed: folding changes which tensors exist and how long they live, and the steps capture raw
 * addresses into the finished arena. A caller fills input(), runs invoke() and reads output().
 */
#include "platform/tflite/TfliteInterpreter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/tflite/TfliteKernels.h"

namespace kivo::tflite {

namespace {

// An empty shape is a scalar and counts as 1 element.
size_t elementCount(const std::vector<int>& shape) {
    size_t n = 1;
    for (int d : shape) n *= size_t(d);
    return n;
}

// NHWC with batch 1; lower ranks are read as trailing dimensions.
kernels::Shape nhwc(const std::vector<int>& shape, const std::string& what) {
    // Sizes are aligned to the right: {64, 64, 3} is height 64, width 64, 3 channels, and {5} is a
    // 1 x 1 picture with 5 channels.
    if (shape.empty() || shape.size() > 4) throw std::runtime_error(what + ": unsupported tensor rank");
    int d[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < shape.size(); ++i) d[4 - shape.size() + i] = shape[i];
    if (d[0] != 1) throw std::runtime_error(what + ": batches other than 1 are not supported");
    return {d[1], d[2], d[3]};
}

// Same right alignment for the broadcasting operators, but the batch is kept rather than checked:
// {8} becomes {1, 1, 1, 8}.
void four(const std::vector<int>& shape, int out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = 1;
    for (size_t i = 0; i < shape.size() && i < 4; ++i) out[4 - shape.size() + i] = shape[i];
}

std::string opName(const Operator& op) {
    return op.customCode.empty() ? "operator " + std::to_string(op.builtinCode) : "operator " + op.customCode;
}

}  // namespace

// All checking happens here, so an unsupported model throws from the constructor and no
// half-prepared interpreter exists.
Interpreter::Interpreter(Model model) : model_(std::move(model)) {
    prepare();
}

// Gives a tensor's storage wherever it lives. It relies on plan() having run, as before that no
// arena place is known.
float* Interpreter::buffer(int tensor) {
    if (offset_[size_t(tensor)] != kConstant) return arena_.data() + offset_[size_t(tensor)];
    auto& v = values_[size_t(tensor)];
    size_t n = elementCount(model_.tensors[size_t(tensor)].shape);
    // The output of a DEQUANTIZE has no storage until it is first asked for. A vector already of
    // the right size is left alone, which keeps its decoded values and the addresses already given
    // out.
    if (v.size() != n) v.assign(n, 0.0f);
    return v.data();
}

// Fills offset_ and sizes arena_ by placing the largest tensors first, each in the lowest gap that
// is free during its whole life.
void Interpreter::plan() {
    // The tensors the operators compute, each alive from the operator that
    // writes it (the model's inputs from the start) to the last that reads
    // it (the model's outputs to the end). Two alive at once never share
    // memory, so no operator's output overlaps its inputs; the rest reuse
    // it, which keeps the memory a frame touches within the caches.
    const size_t count = model_.tensors.size();
    const int end = int(model_.operators.size());
    // A tensor nobody uses keeps first > last, so it is left out of the order below and takes no
    // memory.
    std::vector<int> first(count, end + 1), last(count, -2);
    auto use = [&](int tensor, int at) {
        // A negative index is an optional input left out; constants have storage of their own.
        if (tensor < 0 || isConstant_[size_t(tensor)]) return;
        first[size_t(tensor)] = std::min(first[size_t(tensor)], at);
        last[size_t(tensor)] = std::max(last[size_t(tensor)], at);
    };
    // Time -1 is before the first operator and `end` after the last, so inputs are in place before
    // anything runs and outputs survive the whole run.
    for (int i : model_.inputs) use(i, -1);
    for (int i : model_.outputs) use(i, end);
    for (int k = 0; k < end; ++k) {
        const Operator& op = model_.operators[size_t(k)];
        // A folded operator runs nothing, so its old inputs must not keep memory alive.
        if (op.builtinCode < 0) continue;
        for (int i : op.inputs) use(i, k);
        // A folded addition's other tensor is not among the convolution's inputs. Without this
        // line its memory could be given away before the convolution reads it.
        use(addend_[size_t(k)], k);
        for (int o : op.outputs) use(o, k);
    }
    std::vector<int> order;
    for (size_t t = 0; t < count; ++t)
        if (last[t] >= first[t]) order.push_back(int(t));
    auto sizeOf = [&](int t) {
        // Whole cache lines apart: 16 floats.
        return (elementCount(model_.tensors[size_t(t)].shape) + 15) / 16 * 16;
    };
    // The stable sort keeps equal sizes in tensor order, so the same model gets the same layout
    // each time.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return sizeOf(a) > sizeOf(b); });
    struct Placed {
        int tensor;
        size_t at, size;
    };
    std::vector<Placed> placed;
    size_t total = 0;
    for (int t : order) {
        // The lowest place clear of every placed tensor alive at the same time.
        std::vector<Placed> overlapping;
        // Both ends are inclusive: a tensor last read by operator 4 and one written by operator 4
        // count as alive together.
        for (const Placed& q : placed)
            if (first[size_t(q.tensor)] <= last[size_t(t)] && first[size_t(t)] <= last[size_t(q.tensor)])
                overlapping.push_back(q);
        std::sort(overlapping.begin(), overlapping.end(), [](const Placed& a, const Placed& b) { return a.at < b.at; });
        // Take A (32 floats, operators 0 to 1), B (16, 1 to 2) and C (16, 2 to 3). A goes to 0; B
        // overlaps A and goes to 32; C overlaps only B and fits at 0 again. The arena is 48 floats
        // instead of 64.
        size_t at = 0;
        const size_t size = sizeOf(t);
        for (const Placed& q : overlapping) {
            if (at + size <= q.at) break;
            // The maximum matters because these blocks may overlap each other in memory when their
            // own lives don't meet. A short block must not pull the place back into a longer one.
            at = std::max(at, q.at + q.size);
        }
        placed.push_back({t, at, size});
        offset_[size_t(t)] = at;
        total = std::max(total, at + size);
    }
    // The steps hold pointers into this vector, so it must not be resized once they are recorded.
    arena_.assign(total, 0.0f);
}

// For operands a kernel needs before the first frame, such as weights to repack. Steps may keep
// the data pointer, so the returned vector has to keep its storage.
const std::vector<float>& Interpreter::constant(int tensor, const char* what) const {
    if (tensor < 0 || !isConstant_[size_t(tensor)]) throw std::runtime_error(std::string(what) + " must be constant");
    return values_[size_t(tensor)];
}

void Interpreter::prepare() {
    const size_t count = model_.tensors.size();
    values_.resize(count);
    isConstant_.assign(count, false);
    // Integer and half-float data are needed only while preparing; no step points into them.
    std::vector<std::vector<int>> ints(count);
    std::vector<std::vector<uint16_t>> halves(count);
    for (size_t i = 0; i < count; ++i) {
        const Tensor& t = model_.tensors[i];
        // A tensor without data is a model input or is computed by an operator.
        if (t.data.empty()) continue;
        size_t n = elementCount(t.shape);
        // The byte count must match the shape exactly, so the copy can neither run past the data
        // nor leave elements unset.
        if (t.type == TensorType::float32 && t.data.size() == n * 4) {
            values_[i].resize(n);
            std::memcpy(values_[i].data(), t.data.data(), n * 4);
            isConstant_[i] = true;
        } else if (t.type == TensorType::float16 && t.data.size() == n * 2) {
            // Kept as raw halves and not marked constant: a DEQUANTIZE must convert them before a
            // kernel can use them.
            halves[i].resize(n);
            std::memcpy(halves[i].data(), t.data.data(), n * 2);
        } else if (t.type == TensorType::int32 && t.data.size() == n * 4) {
            ints[i].resize(n);
            std::memcpy(ints[i].data(), t.data.data(), n * 4);
        } else {
            throw std::runtime_error("tensor " + t.name + ": constant of unexpected type or size");
        }
    }
    for (const Operator& op : model_.operators) {
        // Checked before folding, because fuseActivations() may itself set hardSwish, which this
        // test would refuse.
        const Activation a = op.options.activation;
        if (a != Activation::none && a != Activation::relu && a != Activation::reluN1To1 && a != Activation::relu6)
            throw std::runtime_error(opName(op) + ": unsupported fused activation");
    }
    fuseActivations();
    // Weights stored as float16 become constants of their own.
    for (const Operator& op : model_.operators)
        if (OpCode(op.builtinCode) == OpCode::dequantize && op.inputs.size() == 1 && op.outputs.size() == 1 &&
            op.inputs[0] >= 0 && (!halves[size_t(op.inputs[0])].empty() || isConstant_[size_t(op.inputs[0])]))
            isConstant_[size_t(op.outputs[0])] = true;
    // Needs the constants marked above, dequantized ones included, since it refuses a constant as
    // the added tensor. plan() needs the same marks to keep weights out of the arena.
    fuseAdditions();
    offset_.assign(count, kConstant);
    plan();
    for (size_t at = 0; at < model_.operators.size(); ++at) {
        const Operator& op = model_.operators[at];
        if (op.builtinCode < 0) continue;  // folded into the operator before it
        const std::string name = opName(op);
        auto in = [&](size_t k) {
            if (k >= op.inputs.size()) throw std::runtime_error(name + ": missing input");
            return op.inputs[k];
        };
        // An input missing from the end of the list and one given as -1 both come back as -1.
        auto optionalIn = [&](size_t k) { return k < op.inputs.size() ? op.inputs[k] : -1; };
        if (op.outputs.size() != 1) throw std::runtime_error(name + ": expected one output");
        const int outIndex = op.outputs[0];
        const auto& outShape = model_.tensors[size_t(outIndex)].shape;
        // The final address: the arena is already laid out, and a constant output gets its own
        // vector here.
        float* out = buffer(outIndex);
        const size_t n = elementCount(outShape);
        // Checks only the element type. A float constant passes too, as buffer() serves both kinds
        // of storage.
        auto runtimeInput = [&](int index) -> const float* {
            const auto& t = model_.tensors[size_t(index)];
            if (t.type != TensorType::float32) throw std::runtime_error(name + ": input is not float");
            return buffer(index);
        };
        // Compares element counts, not shapes, so {1, 4} and {4} match.
        auto sameCount = [&](int index) {
            if (elementCount(model_.tensors[size_t(index)].shape) != n)
                throw std::runtime_error(name + ": input and output sizes differ");
        };

        switch (OpCode(op.builtinCode)) {
            case OpCode::dequantize: {
                int src = in(0);
                sameCount(src);
                // Neither branch records a step: the work is done once while preparing, and later
                // operators read the result as a constant.
                if (!halves[size_t(src)].empty()) {
                    // Weights stored as float16: converted once here.
                    for (size_t k = 0; k < n; ++k) out[k] = kernels::halfToFloat(halves[size_t(src)][k]);
                    isConstant_[size_t(outIndex)] = true;
                } else if (isConstant_[size_t(src)]) {
                    std::memcpy(out, values_[size_t(src)].data(), n * 4);
                    isConstant_[size_t(outIndex)] = true;
                } else {
                    throw std::runtime_error(name + ": only constant float16 inputs are supported");
                }
                break;
            }
            case OpCode::conv2d:
            case OpCode::depthwiseConv2d: {
                const bool depthwise = OpCode(op.builtinCode) == OpCode::depthwiseConv2d;
                const float* src = runtimeInput(in(0));
                kernels::Shape is = nhwc(model_.tensors[size_t(in(0))].shape, name);
                const auto& wShape = model_.tensors[size_t(in(1))].shape;
                const auto& w = constant(in(1), "convolution weights");
                if (wShape.size() != 4) throw std::runtime_error(name + ": weights must have rank 4");
                int bias = optionalIn(2);
                const float* b = bias >= 0 ? constant(bias, "convolution bias").data() : nullptr;
                kernels::Shape os = nhwc(outShape, name);
                const OpOptions& o = op.options;
                kernels::WindowParams p{o.strideW, o.strideH, o.dilationW, o.dilationH, o.padding, o.activation};
                // The tensor of an addition folded into this convolution, or null. fuseAdditions()
                // has checked that its shape equals the output's.
                const float* add = addend_[at] >= 0 ? runtimeInput(addend_[at]) : nullptr;
                int kh = wShape[1], kw = wShape[2];
                // The kernels are handed the declared output shape, so it has to agree with what
                // the window, stride, dilation and padding give.
                if (os.h != kernels::outputSize(is.h, kh, o.strideH, o.dilationH, o.padding) ||
                    os.w != kernels::outputSize(is.w, kw, o.strideW, o.dilationW, o.padding))
                    throw std::runtime_error(name + ": output size does not match");
                if (bias >= 0 && int(elementCount(model_.tensors[size_t(bias)].shape)) != os.c)
                    throw std::runtime_error(name + ": bias size does not match");
                if (depthwise) {
                    // Depthwise weights carry the output channels in their last dimension: 8 input
                    // channels with a multiplier of 2 need 16 there.
                    if (wShape[3] != os.c || os.c != is.c * o.depthMultiplier)
                        throw std::runtime_error(name + ": channel counts do not match");
                    const float* wp = w.data();
                    int m = o.depthMultiplier;
                    steps_.push_back([=] { kernels::depthwiseConv2d(src, is, wp, kh, kw, m, b, out, os, p, add); });
                } else {
                    // Ordinary weights are laid out as output channels, height, width, input
                    // channels.
                    if (wShape[0] != os.c || wShape[3] != is.c)
                        throw std::runtime_error(name + ": channel counts do not match");
                    // Repacked once for the kernel's own layout. The step shares ownership, so the
                    // packed copy lives as long as the step does.
                    auto packed =
                        std::make_shared<std::vector<float>>(kernels::packConvWeights(w.data(), os.c, kh, kw, is.c));
                    steps_.push_back([=] { kernels::conv2d(src, is, packed->data(), kh, kw, b, out, os, p, add); });
                }
                break;
            }
            case OpCode::averagePool2d: {
                const float* src = runtimeInput(in(0));
                kernels::Shape is = nhwc(model_.tensors[size_t(in(0))].shape, name);
                kernels::Shape os = nhwc(outShape, name);
                const OpOptions& o = op.options;
                // Pooling works on each channel by itself, hence equal channel counts, and it has
                // no dilation, hence the 1.
                if (is.c != os.c || os.h != kernels::outputSize(is.h, o.filterH, o.strideH, 1, o.padding) ||
                    os.w != kernels::outputSize(is.w, o.filterW, o.strideW, 1, o.padding))
                    throw std::runtime_error(name + ": output size does not match");
                kernels::WindowParams p{o.strideW, o.strideH, 1, 1, o.padding, o.activation};
                int fw = o.filterW, fh = o.filterH;
                steps_.push_back([=] { kernels::averagePool2d(src, is, fw, fh, out, os, p); });
                break;
            }
            case OpCode::add:
            case OpCode::mul: {
                // Additions with a constant operand do arrive here, since fuseAdditions() leaves
                // them alone.
                auto operand = [&](int index) -> const float* {
                    return isConstant_[size_t(index)] ? values_[size_t(index)].data() : runtimeInput(index);
                };
                const float* a = operand(in(0));
                const float* b = operand(in(1));
                std::array<int, 4> as, bs, os;
                four(model_.tensors[size_t(in(0))].shape, as.data());
                four(model_.tensors[size_t(in(1))].shape, bs.data());
                four(outShape, os.data());
                // Each input dimension equals the output's or is 1. {1, 1, 1, 16} against {1, 64,
                // 64, 16} applies one value per channel over the whole picture.
                for (int k = 0; k < 4; ++k)
                    if ((as[k] != os[k] && as[k] != 1) || (bs[k] != os[k] && bs[k] != 1))
                        throw std::runtime_error(name + ": shapes do not broadcast");
                auto kind = OpCode(op.builtinCode) == OpCode::add ? kernels::Binary::add : kernels::Binary::mul;
                Activation act = op.options.activation;
                // The three shape arrays are locals, so the step takes copies of them and passes
                // pointers into those copies.
                steps_.push_back([=] { kernels::binary(kind, a, as.data(), b, bs.data(), out, os.data(), act); });
                break;
            }
            case OpCode::relu:
            case OpCode::logistic:
            case OpCode::hardSwish: {
                const float* src = runtimeInput(in(0));
                sameCount(in(0));
                if (OpCode(op.builtinCode) == OpCode::relu)
                    steps_.push_back([=] { kernels::relu(src, out, n); });
                else if (OpCode(op.builtinCode) == OpCode::logistic)
                    steps_.push_back([=] { kernels::logistic(src, out, n); });
                else
                    steps_.push_back([=] { kernels::hardSwish(src, out, n); });
                break;
            }
            case OpCode::resizeBilinear: {
                const float* src = runtimeInput(in(0));
                kernels::Shape is = nhwc(model_.tensors[size_t(in(0))].shape, name);
                kernels::Shape os = nhwc(outShape, name);
                // The requested size only confirms the declared output shape. A size that is not
                // an int32 constant leaves this list empty and is refused.
                const auto& size = ints[size_t(in(1))];
                if (size.size() != 2 || size[0] != os.h || size[1] != os.w || is.c != os.c)
                    throw std::runtime_error(name + ": output size does not match");
                bool align = op.options.alignCorners, half = op.options.halfPixelCenters;
                steps_.push_back([=] { kernels::resizeBilinear(src, is, out, os, align, half); });
                break;
            }
            case OpCode::custom: {
                if (op.customCode != "Convolution2DTransposeBias") throw std::runtime_error(name + " is not supported");
                // Options: padding (1 same, 2 valid), stride width, stride height, as int32.
                if (op.customOptions.size() < 12) throw std::runtime_error(name + ": options are missing");
                int32_t opt[3];
                // Copied out because the option bytes need not be aligned for int32.
                std::memcpy(opt, op.customOptions.data(), 12);
                if (opt[1] < 1 || opt[2] < 1 || (opt[0] != 1 && opt[0] != 2))
                    throw std::runtime_error(name + ": bad options");
                const float* src = runtimeInput(in(0));
                kernels::Shape is = nhwc(model_.tensors[size_t(in(0))].shape, name);
                const auto& wShape = model_.tensors[size_t(in(1))].shape;
                const float* w = constant(in(1), "transposed convolution weights").data();
                const float* b = constant(in(2), "transposed convolution bias").data();
                kernels::Shape os = nhwc(outShape, name);
                kernels::WindowParams p{opt[1],          opt[2], 1, 1, opt[0] == 1 ? Padding::same : Padding::valid,
                                        Activation::none};
                if (wShape.size() != 4 || wShape[0] != os.c || wShape[3] != is.c ||
                    int(elementCount(model_.tensors[size_t(in(2))].shape)) != os.c)
                    throw std::runtime_error(name + ": channel counts do not match");
                int kh = wShape[1], kw = wShape[2];
                // A height of 32 with stride 2 gives 64 with same padding; with valid padding and
                // a kernel 3 high it gives (32 - 1) * 2 + 3 = 65.
                int wantH = p.padding == Padding::same ? is.h * p.strideH : (is.h - 1) * p.strideH + kh;
                int wantW = p.padding == Padding::same ? is.w * p.strideW : (is.w - 1) * p.strideW + kw;
                if (os.h != wantH || os.w != wantW) throw std::runtime_error(name + ": output size does not match");
                steps_.push_back([=] { kernels::transposeConv2d(src, is, w, kh, kw, b, out, os, p); });
                break;
            }
            default:
                throw std::runtime_error(name + " is not supported");
        }
    }
}

void Interpreter::fuseActivations() {
    // A RELU whose input comes from a convolution or an addition used by
    // nothing else becomes that operator's fused activation, and so does a
    // HARD_SWISH after a convolution: one pass over the tensor fewer.
    std::vector<int> uses(model_.tensors.size(), 0);
    for (const Operator& op : model_.operators)
        for (int i : op.inputs)
            if (i >= 0) ++uses[size_t(i)];
    // Being a model output counts as a use, so a tensor the caller will read is never folded away.
    for (int i : model_.outputs) ++uses[size_t(i)];
    std::vector<int> producer(model_.tensors.size(), -1);
    for (size_t k = 0; k < model_.operators.size(); ++k)
        for (int o : model_.operators[k].outputs) producer[size_t(o)] = int(k);
    for (Operator& after : model_.operators) {
        const auto kind = OpCode(after.builtinCode);
        if ((kind != OpCode::relu && kind != OpCode::hardSwish) || after.inputs.size() != 1 ||
            after.outputs.size() != 1)
            continue;
        int t = after.inputs[0];
        // A second reader would still need the values before the activation; no producer means a
        // model input or a constant.
        if (t < 0 || uses[size_t(t)] != 1 || producer[size_t(t)] < 0) continue;
        // The producer table is not updated as operators fold. In a chain of two activations the
        // second finds the folded first one here, with code -1, and stays an operator of its own.
        Operator& before = model_.operators[size_t(producer[size_t(t)])];
        auto code = OpCode(before.builtinCode);
        if (code != OpCode::conv2d && code != OpCode::depthwiseConv2d && (code != OpCode::add || kind != OpCode::relu))
            continue;
        // An operator has room for one fused activation.
        if (before.options.activation != Activation::none || before.outputs.size() != 1) continue;
        if (model_.tensors[size_t(t)].shape != model_.tensors[size_t(after.outputs[0])].shape) continue;
        before.options.activation = kind == OpCode::relu ? Activation::relu : Activation::hardSwish;
        // The earlier operator now writes the activation's output directly. The tensor between
        // them loses its last user, so plan() gives it no memory.
        before.outputs[0] = after.outputs[0];
        after.builtinCode = -1;
    }
}

void Interpreter::fuseAdditions() {
    // An ADD of a convolution's result, used by nothing else, and a tensor
    // made before that convolution (the residual connections) becomes part
    // of the convolution: it adds the other tensor as it stores each sum, one
    // pass over the tensor fewer. The ADD's activation goes with it.
    const size_t tensors = model_.tensors.size();
    addend_.assign(model_.operators.size(), -1);
    // Counted afresh, because fuseActivations() has changed outputs and dropped operators since
    // its own count.
    std::vector<int> uses(tensors, 0), producer(tensors, -1);
    for (size_t k = 0; k < model_.operators.size(); ++k) {
        const Operator& op = model_.operators[k];
        if (op.builtinCode < 0) continue;
        for (int i : op.inputs)
            if (i >= 0) ++uses[size_t(i)];
        for (int o : op.outputs) producer[size_t(o)] = int(k);
    }
    for (int i : model_.outputs) ++uses[size_t(i)];
    for (Operator& add : model_.operators) {
        if (OpCode(add.builtinCode) != OpCode::add || add.inputs.size() != 2 || add.outputs.size() != 1) continue;
        const auto& shape = model_.tensors[size_t(add.outputs[0])].shape;
        // Either operand may be the convolution's result. With a convolution on both sides, the
        // later one can take the addition, as the other's result exists by then.
        for (int side : {0, 1}) {
            const int t = add.inputs[size_t(side)], other = add.inputs[size_t(1 - side)];
            if (t < 0 || other < 0 || t == other || uses[size_t(t)] != 1 || producer[size_t(t)] < 0) continue;
            if (isConstant_[size_t(other)] || model_.tensors[size_t(t)].shape != shape ||
                model_.tensors[size_t(other)].shape != shape)
                continue;
            // After an addition folds, its output keeps the ADD's position in the table, later
            // than the convolution that now makes it. The order test below can then refuse a fold
            // that would work, but can't accept one that reads a tensor too early.
            const int at = producer[size_t(t)];
            Operator& conv = model_.operators[size_t(at)];
            const auto code = OpCode(conv.builtinCode);
            // A convolution with its own activation is left alone: that activation belongs before
            // the sum, while a fused one is applied after it. There is also just one added tensor
            // per convolution.
            if ((code != OpCode::conv2d && code != OpCode::depthwiseConv2d) || conv.outputs.size() != 1 ||
                conv.options.activation != Activation::none || addend_[size_t(at)] >= 0)
                continue;
            // The other tensor must be there when the convolution runs: a
            // model input, or made by an operator before it.
            if (producer[size_t(other)] >= at) continue;
            conv.options.activation = add.options.activation;
            // If convolution 3 makes t5 and ADD 4 sums t5 and t2 into t6, convolution 3 now writes
            // t6 with t2 as its added tensor, and ADD 4 is skipped.
            conv.outputs[0] = add.outputs[0];
            addend_[size_t(at)] = other;
            add.builtinCode = -1;
            break;
        }
    }
}

const std::vector<int>& Interpreter::inputShape(int index) const {
    // An index outside the model's inputs throws std::out_of_range.
    return model_.tensors[size_t(model_.inputs.at(size_t(index)))].shape;
}

const std::vector<int>& Interpreter::outputShape(int index) const {
    return model_.tensors[size_t(model_.outputs.at(size_t(index)))].shape;
}

// The address stays the same between runs, but the contents may not: after the last operator that
// reads the input, its memory can hold other tensors. Fill it again before each invoke().
float* Interpreter::input(int index) {
    return buffer(model_.inputs.at(size_t(index)));
}

// Outputs are kept alive to the end of the plan, so the values hold until the next invoke()
// overwrites them.
const float* Interpreter::output(int index) const {
    return arena_.data() + offset_[size_t(model_.outputs.at(size_t(index)))];
}

// Runs the steps in model order, which the arena's reuse of memory depends on. All of them write
// to the same arena, so one interpreter handles one frame at a time.
void Interpreter::invoke() {
    for (auto& step : steps_) step();
}

}  // namespace kivo::tflite
