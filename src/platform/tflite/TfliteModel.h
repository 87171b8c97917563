#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kivo::tflite {

// Only the parts of the .tflite flatbuffer schema that a float model needs.
enum class TensorType : int8_t { float32 = 0, float16 = 1, int32 = 2 };

enum class Padding : int8_t { same, valid };

// The fused activations of the schema; hardSwish is not one of them: the
// interpreter fuses a HARD_SWISH operator into the convolution before it.
enum class Activation : int8_t { none = 0, relu = 1, reluN1To1 = 2, relu6 = 3, hardSwish = 100 };

// Builtin operator codes of the schema that the kernels know.
enum class OpCode : int32_t {
    add = 0,
    averagePool2d = 1,
    conv2d = 3,
    depthwiseConv2d = 4,
    dequantize = 6,
    logistic = 14,
    mul = 18,
    relu = 19,
    resizeBilinear = 23,
    custom = 32,
    hardSwish = 117,
};

struct Tensor {
    std::vector<int> shape;
    TensorType type = TensorType::float32;
    std::string name;
    // The constant contents from the model's buffer (raw bytes), empty for
    // tensors computed at run time.
    std::vector<uint8_t> data;
};

// The builtin options of every operator kind the kernels know, merged: each
// kind reads only its own fields; unset fields keep the schema's defaults.
struct OpOptions {
    Padding padding = Padding::same;
    int strideW = 1;
    int strideH = 1;
    int dilationW = 1;
    int dilationH = 1;
    int depthMultiplier = 1;
    int filterW = 1;
    int filterH = 1;
    Activation activation = Activation::none;
    bool alignCorners = false;
    bool halfPixelCenters = false;
};

struct Operator {
    int32_t builtinCode = 0;
    std::string customCode;   // for OpCode::custom
    std::vector<int> inputs;  // tensor indices; -1 for an omitted optional input
    std::vector<int> outputs;
    OpOptions options;
    std::vector<uint8_t> customOptions;
};

// The first subgraph of a model, read and checked for bounds; a damaged file
// gives std::runtime_error, never a read outside the file.
struct Model {
    std::vector<Tensor> tensors;
    std::vector<Operator> operators;
    std::vector<int> inputs;
    std::vector<int> outputs;

    static Model parse(const std::vector<uint8_t>& bytes);
    static Model load(const std::filesystem::path& path);
};

}  // namespace kivo::tflite
