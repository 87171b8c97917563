#include "platform/linux/V4l2CameraSource.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "platform/HostClock.h"
#include "platform/Log.h"

namespace kivo {

namespace {

int xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = v4l2_ioctl(fd, request, arg);
    } while (r == -1 && errno == EINTR);
    return r;
}

std::string errnoText(int error) {
    return std::strerror(error);
}

// The video-capture nodes in /dev, in name order (video0, video1 …).
std::vector<std::string> videoNodes() {
    std::vector<std::string> nodes;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("video", 0) == 0) nodes.push_back(entry.path().string());
    }
    std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return nodes;
}

struct NodeInfo {
    CameraDevice device;
    bool capture = false;
};

// Reads the node's capabilities with the plain syscall, so that listing never
// starts libv4l's conversion machinery.
std::optional<NodeInfo> probe(const std::string& node) {
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    v4l2_capability cap{};
    const bool ok = ::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    ::close(fd);
    if (!ok) return std::nullopt;
    const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    NodeInfo info;
    info.capture = (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
    info.device.name = reinterpret_cast<const char*>(cap.card);
    info.device.uniqueID =
        std::string(reinterpret_cast<const char*>(cap.bus_info)) + ":" + reinterpret_cast<const char*>(cap.card);
    return info;
}

// Every frame size the device offers for its first formats (discrete sizes).
std::vector<std::pair<int, int>> offeredSizes(int fd) {
    std::vector<std::pair<int, int>> sizes;
    for (uint32_t f = 0;; ++f) {
        v4l2_fmtdesc desc{};
        desc.index = f;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd, VIDIOC_ENUM_FMT, &desc) != 0) break;
        for (uint32_t i = 0;; ++i) {
            v4l2_frmsizeenum size{};
            size.index = i;
            size.pixel_format = desc.pixelformat;
            if (xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE)
                sizes.emplace_back(int(size.discrete.width), int(size.discrete.height));
            else {
                sizes.emplace_back(int(size.stepwise.max_width), int(size.stepwise.max_height));
                break;
            }
        }
    }
    return sizes;
}

}  // namespace

std::vector<CameraDevice> CameraSource::devices() {
    std::vector<CameraDevice> out;
    for (const auto& node : videoNodes())
        if (auto info = probe(node); info && info->capture) out.push_back(info->device);
    return out;
}

std::unique_ptr<CameraSource> CameraSource::make() {
    return std::make_unique<V4l2CameraSource>();
}

V4l2CameraSource::~V4l2CameraSource() {
    stop();
    close();
}

void V4l2CameraSource::close() {
    if (fd_ < 0) return;
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    xioctl(fd_, VIDIOC_STREAMOFF, &type);
    for (auto& b : buffers_) v4l2_munmap(b.start, b.length);
    buffers_.clear();
    v4l2_close(fd_);
    fd_ = -1;
}

CameraFormat V4l2CameraSource::open(const std::optional<std::string>& deviceID,
                                    const std::vector<std::pair<int, int>>& sizes) {
    stop();
    close();

    // The asked-for camera when it is present, else the first one.
    std::string node, name;
    std::string firstNode, firstName;
    std::string lastFailure = "no camera found";
    for (const auto& candidate : videoNodes()) {
        auto info = probe(candidate);
        if (!info) {
            if (access(candidate.c_str(), R_OK | W_OK) != 0) lastFailure = candidate + ": " + errnoText(errno);
            continue;
        }
        if (!info->capture) continue;
        if (firstNode.empty()) firstNode = candidate, firstName = info->device.name;
        if (deviceID && info->device.uniqueID == *deviceID) node = candidate, name = info->device.name;
    }
    if (node.empty()) node = firstNode, name = firstName;
    if (node.empty()) throw CameraError(lastFailure);

    const int fd = v4l2_open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw CameraError(node + ": " + errnoText(errno));
    fd_ = fd;

    const auto offered = offeredSizes(fd);
    std::pair<int, int> chosen{0, 0};
    for (const auto& wanted : sizes)
        if (std::find(offered.begin(), offered.end(), wanted) != offered.end()) {
            chosen = wanted;
            break;
        }
    if (chosen.first == 0)
        for (const auto& s : offered)
            if (int64_t(s.first) * s.second > int64_t(chosen.first) * chosen.second) chosen = s;
    if (chosen.first == 0 && !sizes.empty()) chosen = sizes.front();

    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = uint32_t(chosen.first);
    fmt.fmt.pix.height = uint32_t(chosen.second);
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    if (xioctl(fd, VIDIOC_S_FMT, &fmt) != 0 || fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24) {
        const std::string why = node + ": no usable picture format (" + errnoText(errno) + ")";
        close();
        throw CameraError(why);
    }
    width_ = int(fmt.fmt.pix.width);
    height_ = int(fmt.fmt.pix.height);
    bytesPerLine_ = int(std::max<uint32_t>(fmt.fmt.pix.bytesperline, fmt.fmt.pix.width * 3));

    v4l2_requestbuffers req{};
    req.count = 4;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd, VIDIOC_REQBUFS, &req) != 0 || req.count < 1) {
        const std::string why = node + ": " + errnoText(errno);  // EBUSY: another program uses it
        close();
        throw CameraError(why);
    }
    for (uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        if (xioctl(fd, VIDIOC_QUERYBUF, &buf) != 0) break;
        void* start = v4l2_mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buf.m.offset);
        if (start == MAP_FAILED) break;
        buffers_.push_back({start, buf.length});
    }
    if (buffers_.empty()) {
        const std::string why = node + ": no capture buffers (" + errnoText(errno) + ")";
        close();
        throw CameraError(why);
    }
    return {width_, height_, name, std::to_string(width_) + "x" + std::to_string(height_)};
}

void V4l2CameraSource::start(FrameHandler onFrame) {
    if (fd_ < 0 || thread_.joinable()) return;
    for (uint32_t i = 0; i < buffers_.size(); ++i) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        xioctl(fd_, VIDIOC_QBUF, &buf);
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_, VIDIOC_STREAMON, &type) != 0) {
        Log::write("camera: couldn't start streaming: " + errnoText(errno));
        return;
    }
    stopping_ = false;
    thread_ = std::thread([this, onFrame = std::move(onFrame)] { loop(onFrame); });
}

void V4l2CameraSource::stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    thread_.join();
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    xioctl(fd_, VIDIOC_STREAMOFF, &type);
}

void V4l2CameraSource::loop(FrameHandler onFrame) {
    bool reported = false;
    while (!stopping_) {
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready <= 0) continue;
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd_, VIDIOC_DQBUF, &buf) != 0) {
            if (errno == EAGAIN) continue;
            // The camera was unplugged or failed: stop delivering, once.
            if (!reported) Log::write("camera: capture stopped: " + errnoText(errno));
            reported = true;
            if (errno == ENODEV) return;
            // Not spinning on a device that keeps failing.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        const bool monotonic = (buf.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
        const int64_t ns = monotonic && (buf.timestamp.tv_sec || buf.timestamp.tv_usec)
                               ? int64_t(buf.timestamp.tv_sec) * 1'000'000'000 + int64_t(buf.timestamp.tv_usec) * 1000
                               : HostClock::nowNanoseconds();
        if (buf.index < buffers_.size() &&
            buf.bytesused >= uint32_t(bytesPerLine_) * uint32_t(height_ - 1) + uint32_t(width_) * 3) {
            VideoFrame frame = VideoFrame::allocate(width_, height_);
            const auto* src = static_cast<const uint8_t*>(buffers_[buf.index].start);
            for (int y = 0; y < height_; ++y) {
                const uint8_t* s = src + size_t(y) * bytesPerLine_;
                uint8_t* d = frame.row(y);
                for (int x = 0; x < width_; ++x, s += 3, d += 4) {
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                    d[3] = 255;
                }
            }
            frame.time = MediaTime(ns, MediaTime::kDefaultTimescale);
            xioctl(fd_, VIDIOC_QBUF, &buf);
            onFrame(std::move(frame));
        } else {
            xioctl(fd_, VIDIOC_QBUF, &buf);
        }
    }
}

}  // namespace kivo
