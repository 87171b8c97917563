#pragma once

#include <functional>
#include <vector>

#include "platform/tflite/TfliteModel.h"

namespace kivo::tflite {

// Runs a float .tflite model (float32 activations, float32 or float16
// weights) with the operators a segmentation network of the MobileNet family
// uses. All buffers are made once; invoke() allocates nothing.
class Interpreter {
public:
    // Throws std::runtime_error naming the first operator it cannot run.
    explicit Interpreter(Model model);

    const std::vector<int>& inputShape(int index = 0) const;
    const std::vector<int>& outputShape(int index = 0) const;
    float* input(int index = 0);
    const float* output(int index = 0) const;

    void invoke();

private:
    void prepare();
    void fuseActivations();
    void fuseAdditions();
    void plan();
    float* buffer(int tensor);
    const std::vector<float>& constant(int tensor, const char* what) const;

    static constexpr size_t kConstant = size_t(-1);

    Model model_;
    std::vector<std::vector<float>> values_;  // per constant tensor, float contents
    std::vector<bool> isConstant_;
    // The tensors computed at run time, those alive at the same time apart.
    std::vector<float> arena_;
    std::vector<size_t> offset_;  // per tensor into arena_, kConstant for constants
    std::vector<std::function<void()>> steps_;
    // Per operator, the tensor a convolution adds to its results (an ADD
    // folded into it), -1 for none.
    std::vector<int> addend_;
};

}  // namespace kivo::tflite
