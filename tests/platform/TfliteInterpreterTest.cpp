/*
 * Builds small float models in memory, runs them through the interpreter and compares each output
 * value, by exact equality, with the same operators run one by one through the kernels into
 * separate buffers. ModelBuilder hands out tensor indices that later operators refer to, so a
 * model is written in the order it runs. Weights and inputs come from numbered seeds, and each
 * model is invoked twice to show that a run leaves nothing behind for the next. The last test
 * checks that a fused activation the interpreter cannot run is refused at construction.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "doubles/RandomValues.h"
#include "platform/tflite/TfliteInterpreter.h"
#include "platform/tflite/TfliteKernels.h"

namespace kivo::tflite {
namespace {

// A float model built in memory, one operator at a time.
class ModelBuilder {
public:
    int tensor(std::vector<int> shape) {
        // The last field, the tensor's data, stays empty: that is how runPlain tells a computed
        // tensor from a constant.
        model_.tensors.push_back(
            {std::move(shape), TensorType::float32, "t" + std::to_string(model_.tensors.size()), {}});
        return int(model_.tensors.size()) - 1;
    }
    // The data is held as bytes, four to a float. The number of values must match the shape, since
    // runPlain copies by the shape: {16, 1, 1, 16} means 256 floats, or 1024 bytes.
    int constant(std::vector<int> shape, const std::vector<float>& values) {
        int t = tensor(std::move(shape));
        auto& data = model_.tensors[size_t(t)].data;
        data.resize(values.size() * 4);
        std::memcpy(data.data(), values.data(), data.size());
        return t;
    }
    // Operators are kept in the order of the calls, and runPlain executes them in that order, so
    // an operator's inputs must be the model's input, constants or outputs of earlier calls.
    void op(OpCode code, std::vector<int> inputs, int output, OpOptions options = {}) {
        Operator o;
        o.builtinCode = int32_t(code);
        o.inputs = std::move(inputs);
        o.outputs = {output};
        o.options = options;
        model_.operators.push_back(std::move(o));
    }
    Model done(int input, int output) {
        model_.inputs = {input};
        model_.outputs = {output};
        // A copy of what was built so far. In calls like done(x, add(...)) the argument is
        // evaluated first, so that last operator is in the copy.
        return model_;
    }

private:
    Model model_;
};

using test::randomValues;

// x -> 1x1 conv a -> depthwise 3x3 b (relu) -> 1x1 conv c (hard swish) ->
// b + c: b is still needed when c is made; the depthwise convolution reads
// each pixel of a nine times, so b sharing a's memory would spoil it. b's
// relu and c's hard swish are operators of their own in the file.
struct Residual {
    static constexpr int h = 6, w = 7, ch = 16;
    std::vector<float> input = randomValues(h * w * ch, 1);
    std::vector<float> w1 = randomValues(ch * ch, 2), b1 = randomValues(ch, 3);
    std::vector<float> wd = randomValues(9 * ch, 4), bd = randomValues(ch, 5);
    std::vector<float> w2 = randomValues(ch * ch, 6), b2 = randomValues(ch, 7);

    Model model() const {
        ModelBuilder m;
        const std::vector<int> shape{1, h, w, ch};
        int x = m.tensor(shape), a = m.tensor(shape), bRaw = m.tensor(shape), b = m.tensor(shape);
        int cRaw = m.tensor(shape), c = m.tensor(shape), sum = m.tensor(shape);
        m.op(OpCode::conv2d, {x, m.constant({ch, 1, 1, ch}, w1), m.constant({ch}, b1)}, a);
        OpOptions depthwise;
        depthwise.depthMultiplier = 1;
        m.op(OpCode::depthwiseConv2d, {a, m.constant({1, 3, 3, ch}, wd), m.constant({ch}, bd)}, bRaw, depthwise);
        m.op(OpCode::relu, {bRaw}, b);
        m.op(OpCode::conv2d, {b, m.constant({ch, 1, 1, ch}, w2), m.constant({ch}, b2)}, cRaw);
        m.op(OpCode::hardSwish, {cRaw}, c);
        m.op(OpCode::add, {b, c}, sum);
        return m.done(x, sum);
    }

    // The same, one kernel after the other into buffers of their own.
    std::vector<float> expected() const {
        using namespace kernels;
        const Shape s{h, w, ch};
        std::vector<float> a(s.size()), b(s.size()), c(s.size()), sum(s.size());
        // The packed weights are a temporary that lives until the end of the full expression, so
        // its data() pointer holds for the whole conv2d call and must not be stored for later.
        conv2d(input.data(), s, packConvWeights(w1.data(), ch, 1, 1, ch).data(), 1, 1, b1.data(), a.data(), s, {});
        depthwiseConv2d(a.data(), s, wd.data(), 3, 3, 1, bd.data(), b.data(), s, {});
        // Done in place, so bRaw and cRaw of the model need no buffers here: b and c hold first
        // the raw result, then the activated one.
        relu(b.data(), b.data(), b.size());
        conv2d(b.data(), s, packConvWeights(w2.data(), ch, 1, 1, ch).data(), 1, 1, b2.data(), c.data(), s, {});
        hardSwish(c.data(), c.data(), c.size());
        const int four[4] = {1, h, w, ch};
        binary(Binary::add, b.data(), four, c.data(), four, sum.data(), four, Activation::none);
        return sum;
    }
};

TEST(TfliteInterpreter, SharedMemoryAndFusedActivationsGiveTheKernelsResults) {
    const Residual r;
    Interpreter interpreter(r.model());
    const std::vector<float> want = r.expected();
    // Twice: what the first run leaves in the shared memory must not leak
    // into the second.
    for (int run = 0; run < 2; ++run) {
        // The input is written again before each run, so nothing here relies on it surviving
        // invoke().
        std::memcpy(interpreter.input(), r.input.data(), r.input.size() * 4);
        interpreter.invoke();
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(interpreter.output()[i], want[i]) << "run " << run << " at " << i;
    }
}

// The model's operators one after another straight through the kernels,
// each tensor in a buffer of its own: what the interpreter's folding and
// shared memory must not change.
std::vector<float> runPlain(const Model& model, const std::vector<float>& input) {
    using namespace kernels;
    std::vector<std::vector<float>> values(model.tensors.size());
    for (size_t t = 0; t < model.tensors.size(); ++t) {
        const Tensor& tensor = model.tensors[t];
        size_t n = 1;
        for (int d : tensor.shape) n *= size_t(d);
        // Elements start at zero, and constants are then copied over them; the model's input is
        // filled in below.
        values[t].resize(n);
        if (!tensor.data.empty()) std::memcpy(values[t].data(), tensor.data.data(), n * 4);
    }
    values[size_t(model.inputs[0])] = input;
    // Height, width and channels come from the last three of four dimensions, so this fits
    // pictures only; a bias of shape {24} must not be passed.
    auto shape = [&](int t) {
        const auto& d = model.tensors[size_t(t)].shape;
        return Shape{d[1], d[2], d[3]};
    };
    for (const Operator& op : model.operators) {
        const auto& in = op.inputs;
        float* out = values[size_t(op.outputs[0])].data();
        const Shape os = shape(op.outputs[0]);
        // Only the activation is taken from the operator; the window settings are fixed, so a
        // model built with others would get a wrong reference result here.
        const WindowParams p{1, 1, 1, 1, Padding::same, op.options.activation};
        switch (OpCode(op.builtinCode)) {
            case OpCode::conv2d: {
                // The weights' shape is output channels, height, width, input channels: {24, 1, 1,
                // 24} is a 1 x 1 kernel from 24 channels to 24.
                const auto& w = model.tensors[size_t(in[1])].shape;
                conv2d(values[size_t(in[0])].data(), shape(in[0]),
                       packConvWeights(values[size_t(in[1])].data(), w[0], w[1], w[2], w[3]).data(), w[1], w[2],
                       values[size_t(in[2])].data(), out, os, p);
                break;
            }
            case OpCode::depthwiseConv2d: {
                const auto& w = model.tensors[size_t(in[1])].shape;
                depthwiseConv2d(values[size_t(in[0])].data(), shape(in[0]), values[size_t(in[1])].data(), w[1], w[2], 1,
                                values[size_t(in[2])].data(), out, os, p);
                break;
            }
            case OpCode::add:
            case OpCode::mul: {
                // Both operands are given the output's shape, so a model that broadcasts a smaller
                // operand cannot be checked with this.
                const int s[4] = {1, os.h, os.w, os.c};
                binary(OpCode(op.builtinCode) == OpCode::add ? Binary::add : Binary::mul, values[size_t(in[0])].data(),
                       s, values[size_t(in[1])].data(), s, out, s, op.options.activation);
                break;
            }
            case OpCode::relu:
                relu(values[size_t(in[0])].data(), out, os.size());
                break;
            default:
                // Not fatal: the loop goes on with this output left at zero, but the test is
                // already marked as failed.
                ADD_FAILURE() << "no plain run for operator " << op.builtinCode;
        }
    }
    return values[size_t(model.outputs[0])];
}

TEST(TfliteInterpreter, AdditionsFoldedIntoConvolutionsGiveTheKernelsResults) {
    // A convolution and the ADD after it are one pass where the ADD's other
    // operand is ready when the convolution runs and nothing else reads the
    // convolution's result; every model here must give what its operators
    // give one after another.
    static constexpr int h = 5, w = 11, ch = 24;
    const std::vector<int> shape{1, h, w, ch};
    unsigned seed = 30;
    // The seed moves on with every call, so no two weight, bias or input arrays share one. The
    // calls run in a fixed order, which makes the values the same on each run of the test; a new
    // case put in the middle changes those of the cases after it.
    auto values = [&](size_t n) { return randomValues(n, seed++); };
    auto pointwise = [&](ModelBuilder& m, int from, Activation a = Activation::none) {
        int to = m.tensor(shape);
        OpOptions o;
        o.activation = a;
        m.op(OpCode::conv2d, {from, m.constant({ch, 1, 1, ch}, values(ch * ch)), m.constant({ch}, values(ch))}, to, o);
        return to;
    };
    auto depthwise = [&](ModelBuilder& m, int from) {
        int to = m.tensor(shape);
        OpOptions o;
        o.depthMultiplier = 1;
        m.op(OpCode::depthwiseConv2d, {from, m.constant({1, 3, 3, ch}, values(9 * ch)), m.constant({ch}, values(ch))},
             to, o);
        return to;
    };
    // The operands keep the order given, so add(m, a, x) and add(m, x, a) test the convolution's
    // result on either side.
    auto add = [&](ModelBuilder& m, int a, int b, Activation act = Activation::none) {
        int to = m.tensor(shape);
        OpOptions o;
        o.activation = act;
        m.op(OpCode::add, {a, b}, to, o);
        return to;
    };
    struct Case {
        const char* name;
        std::function<Model()> model;
    };
    const Case cases[] = {
        {"1 x 1 convolution plus the model's input, a RELU after",
         [&] {
             ModelBuilder m;
             // The model's input is ready before the convolution runs and a has no other reader,
             // so this ADD meets the conditions for folding; the RELU must then act on the sum,
             // not on the convolution's result.
             int x = m.tensor(shape), a = pointwise(m, x), s = add(m, a, x), r = m.tensor(shape);
             m.op(OpCode::relu, {s}, r);
             return m.done(x, r);
         }},
        {"depthwise convolution as the second operand",
         [&] {
             ModelBuilder m;
             // a is read twice, by the depthwise convolution and by the ADD, so it must stay
             // intact while d is computed from it. Only d has the ADD as its single reader.
             int x = m.tensor(shape), a = pointwise(m, x, Activation::relu), d = depthwise(m, a);
             return m.done(x, add(m, a, d, Activation::relu));
         }},
        {"the other operand made after the convolution",
         [&] {
             ModelBuilder m;
             int x = m.tensor(shape), a = pointwise(m, x), r = m.tensor(shape);
             // This RELU is recorded after the convolution, so r does not exist yet when the
             // convolution runs; adding it in the same pass would read memory not yet filled.
             m.op(OpCode::relu, {x}, r);
             return m.done(x, add(m, a, r));
         }},
        {"the convolution's result read again after the ADD",
         [&] {
             ModelBuilder m;
             int x = m.tensor(shape), a = pointwise(m, x), s = add(m, x, a), p = m.tensor(shape);
             // The product needs a by itself as well as the sum s. Were the ADD folded into the
             // convolution, a would never exist alone.
             m.op(OpCode::mul, {s, a}, p);
             return m.done(x, p);
         }},
        {"the operand's memory kept for the convolution, not given to what comes between",
         [&] {
             ModelBuilder m;
             int x = m.tensor(shape), r = m.tensor(shape), q = m.tensor(shape);
             // x is read here first and again by the final ADD, with r, q and the convolution
             // between. Its memory must not be reused for any of those.
             m.op(OpCode::relu, {x}, r);
             m.op(OpCode::relu, {r}, q);
             return m.done(x, add(m, pointwise(m, q), x));
         }},
        {"two residual blocks in a row",
         [&] {
             ModelBuilder m;
             int x = m.tensor(shape), a = pointwise(m, x), s = add(m, a, x);
             // s is both the input of the depthwise convolution and the ADD's other operand, and t
             // plays the same two parts in the next block, so one buffer serves as source and
             // addend in the same pass.
             int d = depthwise(m, s), t = add(m, s, d, Activation::relu);
             return m.done(x, add(m, pointwise(m, t), t));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built once and used for both sides, since calling c.model() again would move the seed on
        // and give other weights.
        const Model model = c.model();
        Interpreter interpreter(model);
        const auto input = values(size_t(h) * w * ch);
        const std::vector<float> want = runPlain(model, input);
        for (int run = 0; run < 2; ++run) {
            std::memcpy(interpreter.input(), input.data(), input.size() * 4);
            interpreter.invoke();
            for (size_t i = 0; i < want.size(); ++i)
                ASSERT_EQ(interpreter.output()[i], want[i]) << "run " << run << " at " << i;
        }
    }
}

TEST(TfliteInterpreter, RefusesAFusedActivationItCannotRun) {
    // 4 is TANH in the file format: refused when the model is read, not on
    // every frame (and never run as no activation at all).
    for (int8_t activation : {4, 5, 100}) {
        ModelBuilder m;
        int x = m.tensor({1, 2, 2, 8}), y = m.tensor({1, 2, 2, 8});
        OpOptions options;
        options.activation = Activation(activation);
        m.op(OpCode::depthwiseConv2d, {x, m.constant({1, 1, 1, 8}, std::vector<float>(8, 1.0f))}, y, options);
        // The model is never invoked, so the refusal has to come from the constructor. The message
        // is checked as well, because another runtime_error, about some other part of the model,
        // would not prove the point.
        try {
            Interpreter interpreter(m.done(x, y));
            // The cast prints a number; an int8_t would be streamed as a character.
            ADD_FAILURE() << "activation " << int(activation) << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("unsupported fused activation"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace kivo::tflite
