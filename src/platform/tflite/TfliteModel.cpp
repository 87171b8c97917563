/*
 * Turns the bytes of a .tflite flatbuffer into a Model that holds its own copies of tensor data,
 * names, operators and graph inputs and outputs. Loading from a path reads the whole file into
 * memory and hands it to the parser, which walks from the root table through small table views
 * over one bounds-checked buffer. The order matters: operator codes and buffers are read before
 * the tensors and operators that refer to them, and tensors before index lists are checked. Damage
 * found on the way throws, so a partial Model is not returned.
 */
#include "platform/tflite/TfliteModel.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace kivo::tflite {

namespace {

// Bounds-checked view of a flatbuffer: every offset is checked before it is
// followed, so a damaged file fails with an error instead of reading past it.
class Flat {
public:
    explicit Flat(const std::vector<uint8_t>& bytes) : b_(bytes) {}

    template <class T>
    T read(size_t pos) const {
        need(pos, sizeof(T));
        T v;
        // Copying avoids a misaligned access, since pos can be any byte position.
        std::memcpy(&v, b_.data() + pos, sizeof(T));
        return v;
    }

    void need(size_t pos, size_t size) const {
        // Written as a subtraction because pos + size could wrap around; the first test keeps the
        // subtraction from wrapping. With 100 bytes, pos 98 and size 4 fail because 4 > 2.
        if (pos > b_.size() || size > b_.size() - pos)
            throw std::runtime_error("model file is damaged (offset out of range)");
    }

    // Does no check itself, so callers first pass the range through need, directly or by way of
    // Table::vector.
    const uint8_t* at(size_t pos) const { return b_.data() + pos; }
    size_t size() const { return b_.size(); }

private:
    // Only a reference: the bytes must outlive this view and the Tables that point to it.
    const std::vector<uint8_t>& b_;
};

struct Table {
    const Flat* f = nullptr;
    size_t pos = 0;
    size_t vtable = 0;
    uint16_t vtableSize = 0;

    static Table at(const Flat& f, size_t pos) {
        Table t;
        t.f = &f;
        t.pos = pos;
        // The stored distance is signed, so the vtable may lie on either side: a table at 100
        // storing 20 has its vtable at 80, one storing -20 at 120.
        int64_t vt = int64_t(pos) - int64_t(f.read<int32_t>(pos));
        if (vt < 0) throw std::runtime_error("model file is damaged (bad table)");
        t.vtable = size_t(vt);
        t.vtableSize = f.read<uint16_t>(t.vtable);
        return t;
    }

    // Absolute position of field i, or 0 when absent.
    size_t field(int i) const {
        // The vtable opens with two 16-bit sizes, then holds one 16-bit offset per field. Field 3
        // is thus at byte 10 and needs a vtable of at least 12 bytes; a shorter one means the
        // field is absent.
        size_t entry = 4 + 2 * size_t(i);
        if (entry + 2 > vtableSize) return 0;
        uint16_t off = f->read<uint16_t>(vtable + entry);
        return off == 0 ? 0 : pos + off;
    }

    template <class T>
    T scalar(int i, T fallback) const {
        size_t p = field(i);
        return p ? f->read<T>(p) : fallback;
    }

    size_t follow(size_t p) const { return p + f->read<uint32_t>(p); }

    Table table(int i) const {
        size_t p = field(i);
        if (!p) throw std::runtime_error("model file is damaged (missing table)");
        return at(*f, follow(p));
    }
    bool has(int i) const { return field(i) != 0; }

    // Start and length of vector field i (length 0 when absent).
    std::pair<size_t, size_t> vector(int i, size_t elementSize) const {
        size_t p = field(i);
        if (!p) return {0, 0};
        size_t v = follow(p);
        size_t n = f->read<uint32_t>(v);
        // Bounding n by division first keeps n * elementSize from overflowing, and also limits
        // what tables and ints allocate for a corrupt count.
        if (n > f->size() / elementSize) throw std::runtime_error("model file is damaged (vector too long)");
        f->need(v + 4, n * elementSize);
        return {v + 4, n};
    }

    std::vector<Table> tables(int i) const {
        auto [start, n] = vector(i, 4);
        std::vector<Table> out;
        out.reserve(n);
        // Each element is an offset relative to its own slot, not to the start of the vector.
        for (size_t k = 0; k < n; ++k) out.push_back(at(*f, follow(start + 4 * k)));
        return out;
    }

    std::vector<int> ints(int i) const {
        auto [start, n] = vector(i, 4);
        std::vector<int> out(n);
        for (size_t k = 0; k < n; ++k) out[k] = f->read<int32_t>(start + 4 * k);
        return out;
    }

    std::vector<uint8_t> bytes(int i) const {
        auto [start, n] = vector(i, 1);
        return std::vector<uint8_t>(f->at(start), f->at(start) + n);
    }

    std::string string(int i) const {
        auto [start, n] = vector(i, 1);
        return std::string(reinterpret_cast<const char*>(f->at(start)), n);
    }
};

// Union type numbers of BuiltinOptions in the schema.
enum OptionsType : uint8_t {
    conv2dOptions = 1,
    depthwiseConv2dOptions = 2,
    pool2dOptions = 5,
    addOptions = 11,
    resizeBilinearOptions = 15,
    mulOptions = 21,
};

Padding padding(int8_t v) {
    return v == 1 ? Padding::valid : Padding::same;
}

OpOptions readOptions(const Table& op) {
    OpOptions o;
    uint8_t type = op.scalar<uint8_t>(3, 0);
    // Operators without options keep the defaults of OpOptions.
    if (type == 0 || !op.has(4)) return o;
    Table t = op.table(4);
    switch (type) {
        case conv2dOptions:
            o.padding = padding(t.scalar<int8_t>(0, 0));
            o.strideW = t.scalar<int32_t>(1, 1);
            o.strideH = t.scalar<int32_t>(2, 1);
            // The number is cast directly, so the values of Activation have to match those in the
            // file.
            o.activation = Activation(t.scalar<int8_t>(3, 0));
            o.dilationW = t.scalar<int32_t>(4, 1);
            o.dilationH = t.scalar<int32_t>(5, 1);
            break;
        case depthwiseConv2dOptions:
            o.padding = padding(t.scalar<int8_t>(0, 0));
            o.strideW = t.scalar<int32_t>(1, 1);
            o.strideH = t.scalar<int32_t>(2, 1);
            // The multiplier takes slot 3 here, which moves activation and dilation one slot
            // further than in conv2dOptions.
            o.depthMultiplier = t.scalar<int32_t>(3, 1);
            o.activation = Activation(t.scalar<int8_t>(4, 0));
            o.dilationW = t.scalar<int32_t>(5, 1);
            o.dilationH = t.scalar<int32_t>(6, 1);
            break;
        case pool2dOptions:
            o.padding = padding(t.scalar<int8_t>(0, 0));
            o.strideW = t.scalar<int32_t>(1, 1);
            o.strideH = t.scalar<int32_t>(2, 1);
            o.filterW = t.scalar<int32_t>(3, 1);
            o.filterH = t.scalar<int32_t>(4, 1);
            o.activation = Activation(t.scalar<int8_t>(5, 0));
            break;
        case addOptions:
        case mulOptions:
            o.activation = Activation(t.scalar<int8_t>(0, 0));
            break;
        case resizeBilinearOptions:
            o.alignCorners = t.scalar<uint8_t>(2, 0) != 0;
            o.halfPixelCenters = t.scalar<uint8_t>(3, 0) != 0;
            break;
        default:
            break;
    }
    // Checked once for every case above. Fields that a case leaves unset are tested too, so their
    // defaults in OpOptions must be at least 1.
    if (o.strideW < 1 || o.strideH < 1 || o.dilationW < 1 || o.dilationH < 1 || o.depthMultiplier < 1 ||
        o.filterW < 1 || o.filterH < 1)
        throw std::runtime_error("model file is damaged (bad operator options)");
    return o;
}

}  // namespace

Model Model::parse(const std::vector<uint8_t>& bytes) {
    Flat f(bytes);
    Table root = Table::at(f, f.read<uint32_t>(0));

    struct Code {
        int32_t builtin;
        std::string custom;
    };
    std::vector<Code> codes;
    // Taking the larger value serves both layouts: 3 in the byte with field 3 absent gives 3,
    // while 127 in the byte with 150 in field 3 gives 150.
    for (const Table& c : root.tables(1)) {
        // Old files keep the code in the byte field 0, new ones in field 3.
        int32_t code = std::max<int32_t>(c.scalar<int8_t>(0, 0), c.scalar<int32_t>(3, 0));
        codes.push_back({code, c.string(1)});
    }

    std::vector<Table> buffers = root.tables(4);
    std::vector<Table> subgraphs = root.tables(2);
    if (subgraphs.empty()) throw std::runtime_error("model file has no subgraph");
    const Table& g = subgraphs.front();

    Model m;
    for (const Table& t : g.tables(0)) {
        Tensor tensor;
        tensor.shape = t.ints(0);
        tensor.type = TensorType(t.scalar<int8_t>(1, 0));
        tensor.name = t.string(3);
        uint32_t buffer = t.scalar<uint32_t>(2, 0);
        // Index 0 stands for no constant data, so it passes even when the buffer list is empty,
        // and the tensor's data stays empty.
        if (buffer >= buffers.size() && buffer != 0)
            throw std::runtime_error("model file is damaged (bad buffer index)");
        if (buffer != 0) {
            const Table& b = buffers[buffer];
            tensor.data = b.bytes(0);
            uint64_t offset = b.scalar<uint64_t>(1, 0);
            uint64_t size = b.scalar<uint64_t>(2, 0);
            // Weights may also be stored outside the buffer's own vector, located by an offset
            // from the start of the file. Inline data takes precedence when both are present.
            if (tensor.data.empty() && offset > 1 && size > 0) {
                f.need(offset, size);
                tensor.data.assign(f.at(offset), f.at(offset) + size);
            }
        }
        // A damaged shape must not make the interpreter allocate without end.
        uint64_t elements = 1;
        // A zero dimension counts as 1, or a shape such as [0, 100000, 100000] would give 0 and
        // hide the large ones. Testing after each factor keeps the product within 64 bits: at most
        // 2^26 times a dimension below 2^31.
        for (int d : tensor.shape) {
            if (d < 0) throw std::runtime_error("model file is damaged (negative dimension)");
            elements *= uint64_t(std::max(d, 1));
            if (elements > (uint64_t(1) << 26)) throw std::runtime_error("model file has a tensor too large");
        }
        m.tensors.push_back(std::move(tensor));
    }
    // With optional set, -1 is accepted as an omitted operator input, so users of op.inputs must
    // test for it before indexing tensors. Must run after the tensors are filled in.
    auto checkIndices = [&](const std::vector<int>& list, bool optional) {
        for (int i : list)
            if (i >= int(m.tensors.size()) || i < (optional ? -1 : 0))
                throw std::runtime_error("model file is damaged (bad tensor index)");
    };
    m.inputs = g.ints(1);
    m.outputs = g.ints(2);
    checkIndices(m.inputs, false);
    checkIndices(m.outputs, false);
    // File order is kept because the format lists operators in execution order.
    for (const Table& o : g.tables(3)) {
        Operator op;
        uint32_t index = o.scalar<uint32_t>(0, 0);
        if (index >= codes.size()) throw std::runtime_error("model file is damaged (bad operator code)");
        op.builtinCode = codes[index].builtin;
        op.customCode = codes[index].custom;
        op.inputs = o.ints(1);
        op.outputs = o.ints(2);
        checkIndices(op.inputs, true);
        checkIndices(op.outputs, false);
        op.options = readOptions(o);
        op.customOptions = o.bytes(5);
        m.operators.push_back(std::move(op));
    }
    return m;
}

Model Model::load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    // The extra parentheses around the first iterator stop the line from being parsed as a
    // function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 8) throw std::runtime_error("model file is too short");
    return parse(bytes);
}

}  // namespace kivo::tflite
