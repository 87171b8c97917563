#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/tflite/TfliteInterpreter.h"
#include "platform/tflite/TfliteKernels.h"

namespace kivo::tflite {
namespace {

// A float model built in memory, one operator at a time.
class ModelBuilder {
public:
    int tensor(std::vector<int> shape) {
        model_.tensors.push_back(
            {std::move(shape), TensorType::float32, "t" + std::to_string(model_.tensors.size()), {}});
        return int(model_.tensors.size()) - 1;
    }
    int constant(std::vector<int> shape, const std::vector<float>& values) {
        int t = tensor(std::move(shape));
        auto& data = model_.tensors[size_t(t)].data;
        data.resize(values.size() * 4);
        std::memcpy(data.data(), values.data(), data.size());
        return t;
    }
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
        return model_;
    }

private:
    Model model_;
};

std::vector<float> randomValues(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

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
        conv2d(input.data(), s, packConvWeights(w1.data(), ch, 1, 1, ch).data(), 1, 1, b1.data(), a.data(), s, {});
        depthwiseConv2d(a.data(), s, wd.data(), 3, 3, 1, bd.data(), b.data(), s, {});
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
        std::memcpy(interpreter.input(), r.input.data(), r.input.size() * 4);
        interpreter.invoke();
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(interpreter.output()[i], want[i]) << "run " << run << " at " << i;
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
        try {
            Interpreter interpreter(m.done(x, y));
            ADD_FAILURE() << "activation " << int(activation) << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("unsupported fused activation"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace kivo::tflite
