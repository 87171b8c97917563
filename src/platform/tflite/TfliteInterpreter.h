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
    void fuseRelus();
    std::vector<float>& buffer(int tensor);
    const std::vector<float>& constant(int tensor, const char* what) const;

    Model model_;
    std::vector<std::vector<float>> values_;  // per tensor, float contents
    std::vector<bool> isConstant_;
    std::vector<std::function<void()>> steps_;
};

}  // namespace kivo::tflite
