// CameraSource over V4L2 (memory-mapped streaming), plus the synthetic camera.

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/CameraSource.h"
#include "platform/CaptureError.h"
#include "platform/HostClock.h"
#include "platform/Log.h"
#include "platform/ScopedLog.h"
#include "platform/UserText.h"
#include "platform/linux/Yuyv.h"

namespace kivo {

namespace {
constexpr LogScope cameraLog("camera");
constexpr LogScope syntheticCameraLog("synthetic camera");
// The thread reading a camera, the device's or the synthetic one.
constexpr const char* kReaderThread = "kivo.cam.read";
}  // namespace

namespace fs = std::filesystem;

namespace {

const char* const kCameraMissing = "The camera isn't connected.";
const char* const kCameraBusy = "The camera is in use by another application.";
const std::string kCameraRefused(UserText::cameraRefused);

// Repeats a call that a signal interrupted. Other failures come back as a negative result with
// errno still set for the caller.
int xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r;
}

// Lowest byte first, as V4L2 packs its codes: 0x56595559 gives "YUYV". configure() compares
// against that text, so the order matters.
std::string fourcc(uint32_t f) {
    return {char(f & 0xff), char((f >> 8) & 0xff), char((f >> 16) & 0xff), char((f >> 24) & 0xff)};
}

// The formats decode() can read. A new one needs its own branch there, since everything but YUYV
// is taken for JPEG, and in configure(), which maps the chosen name back to a code.
bool decodable(uint32_t f) {
    return f == V4L2_PIX_FMT_YUYV || f == V4L2_PIX_FMT_MJPEG;
}

// Takes the error as a value, so a caller that logs first has to save errno before that.
std::string errorSentence(int error) {
    if (error == ENOENT || error == ENODEV || error == ENXIO) return kCameraMissing;
    if (error == EACCES || error == EPERM) return kCameraRefused;
    if (error == EBUSY) return kCameraBusy;
    return std::string("The camera can't be opened: ") + std::strerror(error) + ".";
}

// The by-id name that points at a device node, if any.
std::string byIdName(const fs::path& node) {
    // With an error code instead of exceptions, a missing directory makes the loop run zero times
    // and the result empty.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/dev/v4l/by-id", ec)) {
        std::error_code e2;
        // Compares the files themselves after following links, so the link matches whatever its
        // target path looks like. An entry that can't be examined counts as no match.
        if (fs::equivalent(entry.path(), node, e2)) return entry.path().filename().string();
    }
    return {};
}

// Queries a node through a descriptor of its own, closed again before returning. Nothing comes
// back for a node that can't be opened or can't stream captured video; a camera with no decodable
// format does come back, with an empty format list.
std::optional<CameraDevice> describe(const fs::path& node) {
    int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    v4l2_capability cap{};
    std::optional<CameraDevice> result;
    if (xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
        // `capabilities` covers the whole physical device, `device_caps` just this node. Without
        // the distinction, a webcam's metadata node would pass for a camera.
        uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING)) {
            CameraDevice d;
            d.path = node.string();
            d.name = reinterpret_cast<const char*>(cap.card);
            d.id = byIdName(node);
            // Without a by-id link the bus position and the name stand in, so such an id changes
            // when the camera moves to another port.
            if (d.id.empty()) d.id = std::string(reinterpret_cast<const char*>(cap.bus_info)) + ":" + d.name;
            v4l2_fmtdesc desc{};
            desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            // The driver ends each enumeration by failing the call for the first index past the
            // last entry.
            for (desc.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
                if (!decodable(desc.pixelformat)) continue;
                v4l2_frmsizeenum size{};
                size.pixel_format = desc.pixelformat;
                for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
                    if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                        d.formats.push_back(
                            {fourcc(desc.pixelformat), QSize(int(size.discrete.width), int(size.discrete.height))});
                    } else {
                        // A range of sizes is described by one entry, of which only the largest
                        // size is listed.
                        d.formats.push_back({fourcc(desc.pixelformat),
                                             QSize(int(size.stepwise.max_width), int(size.stepwise.max_height))});
                        break;
                    }
                }
            }
            result = d;
        }
    }
    ::close(fd);
    return result;
}

// Streams from one device node. start() sets up the descriptor, the format and the buffers on the
// caller's thread, then run() uses them on the reader thread. Nothing locks them: stop() joins the
// reader before release() takes them away, and start() begins with stop(). Both must therefore be
// called from outside the frame handler, as a thread can't join itself.
class V4l2CameraSource final : public CameraSource {
public:
    explicit V4l2CameraSource(std::string path) : path_(std::move(path)) {}
    ~V4l2CameraSource() override { stop(); }

    void start(QSize preferred, FrameHandler onFrame) override {
        stop();
        fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK);
        if (fd_ < 0) throw CaptureError(errorSentence(errno));
        try {
            // Can throw with some buffers mapped already; release() undoes whatever part was
            // reached, so a failed start leaves the source closed and ready for another try.
            configure(preferred);
        } catch (...) {
            release();
            throw;
        }
        onFrame_ = std::move(onFrame);
        // Entries left from an earlier stream name buffers that no longer exist.
        unqueued_.clear();
        // stop() above has set the flag; it must be cleared before the thread starts, or run()
        // would return at once.
        stopping_ = false;
        thread_ = std::thread([this] { run(); });
    }

    // The order matters: the flag ends the loop, the join waits for the picture in hand, and only
    // then may the mappings that decode() reads go away. The wait for a picture adds up to about
    // 100 ms. Calling it again does no harm.
    void stop() override {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        release();
    }

    // The size the driver settled on, which may differ from the preferred one. It is known once
    // start() has returned and is kept after stop().
    QSize size() const override { return size_; }

private:
    struct Buffer {
        void* start = MAP_FAILED;
        size_t length = 0;
    };

    // Must come straight after the failed call, and copies errno first because logging may change
    // it. It always throws, so callers need no return after it.
    void fail(const char* step) {
        int error = errno;
        cameraLog.error(path_ + ": " + step + " failed: " + std::strerror(error));
        throw CaptureError(errorSentence(error));
    }

    // Needs fd_ open. Leaves cleaning up after a failure to start().
    void configure(QSize preferred) {
        std::optional<CameraDevice> device = describe(path_);
        if (!device || device->formats.empty())
            throw CaptureError("The camera gives no picture format this application can read.");
        // The nearest size, uncompressed pictures preferred at equal size.
        const CameraFormat* best = &device->formats.front();
        // Sum of the differences in width and height. For a wanted 1280x720, 1920x1080 is 640 +
        // 360 = 1000 away and 640x480 is 640 + 240 = 880, so the smaller one wins.
        auto distance = [&](const CameraFormat& f) {
            return std::abs(f.size.width() - preferred.width()) + std::abs(f.size.height() - preferred.height());
        };
        for (const auto& f : device->formats) {
            if (distance(f) < distance(*best) || (distance(f) == distance(*best) && f.pixelFormat == "YUYV")) best = &f;
        }
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = uint32_t(best->size.width());
        fmt.fmt.pix.height = uint32_t(best->size.height());
        fmt.fmt.pix.pixelformat = best->pixelFormat == "YUYV" ? V4L2_PIX_FMT_YUYV : V4L2_PIX_FMT_MJPEG;
        fmt.fmt.pix.field = V4L2_FIELD_ANY;
        // The driver may change the request to what it supports and writes the result back into
        // fmt, so the fields below are read from there and not from `best`.
        if (xioctl(fd_, VIDIOC_S_FMT, &fmt) < 0) fail("setting the format");
        pixelFormat_ = fmt.fmt.pix.pixelformat;
        stride_ = int(fmt.fmt.pix.bytesperline);
        size_ = QSize(int(fmt.fmt.pix.width), int(fmt.fmt.pix.height));
        if (!decodable(pixelFormat_))
            throw CaptureError("The camera gives no picture format this application can read.");

        v4l2_requestbuffers req{};
        req.count = 4;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        // The driver may grant another number than asked and stores it in req.count, which the
        // loop below uses.
        if (xioctl(fd_, VIDIOC_REQBUFS, &req) < 0) fail("asking for buffers");
        for (uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            buf.index = i;
            if (xioctl(fd_, VIDIOC_QUERYBUF, &buf) < 0) fail("mapping buffers");
            Buffer b;
            b.length = buf.length;
            b.start = mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
            if (b.start == MAP_FAILED) fail("mapping buffers");
            // Recorded before queueing, so that release() unmaps this buffer too if the next call
            // fails.
            buffers_.push_back(b);
            if (xioctl(fd_, VIDIOC_QBUF, &buf) < 0) fail("queueing buffers");
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd_, VIDIOC_STREAMON, &type) < 0) fail("starting the stream");
        // Set only after the stream has started, so release() doesn't stop one that never ran.
        streaming_ = true;
    }

    // Stops the stream before unmapping, and unmaps before closing. fd_ at -1 marks the source as
    // closed and makes a second call do nothing.
    void release() {
        if (fd_ < 0) return;
        if (streaming_) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(fd_, VIDIOC_STREAMOFF, &type);
            streaming_ = false;
        }
        for (auto& b : buffers_)
            if (b.start != MAP_FAILED) munmap(b.start, b.length);
        buffers_.clear();
        ::close(fd_);
        fd_ = -1;
    }

    // The reader thread's loop: wait, take a filled buffer, decode it, hand it back, deliver the
    // picture. When it ends by itself after an error, the descriptor and mappings stay until
    // stop() or the next start().
    void run() {
        pthread_setname_np(pthread_self(), kReaderThread);
        while (!stopping_) {
            // A buffer the driver refused back is offered again; with none
            // left in the driver's hands no picture can come.
            if (!requeue()) {
                cameraLog.error(path_ + ": no buffer could be handed back; the camera stops");
                return;
            }
            pollfd p{fd_, POLLIN, 0};
            // The timeout bounds how long a silent camera can keep stop() waiting. A timeout or an
            // interrupted wait just goes round again.
            int r = poll(&p, 1, 100);
            if (r <= 0) continue;
            if (p.revents & (POLLERR | POLLHUP)) {
                cameraLog.error(path_ + ": the device went away");
                return;
            }
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            // The descriptor is non-blocking, so with no buffer ready this fails at once instead
            // of hanging.
            if (xioctl(fd_, VIDIOC_DQBUF, &buf) < 0) continue;
            if (buf.index >= buffers_.size()) continue;
            // Declared outside the try block so that a failed decode still reaches the call that
            // hands the buffer back.
            std::optional<VideoFrame> frame;
            try {
                frame = decode(buf);
            } catch (const std::exception& e) {
                cameraLog.warning(path_ + ": picture dropped: " + e.what());
            }
            // decode() has copied the pixels, so the buffer can go back before delivery and a slow
            // receiver doesn't keep it from the driver.
            if (xioctl(fd_, VIDIOC_QBUF, &buf) < 0) {
                cameraLog.warning(path_ + ": handing a buffer back failed: " + std::strerror(errno));
                unqueued_.push_back(buf);
            }
            if (!frame || !onFrame_) continue;
            // The receiver's failure costs one picture, not the camera thread.
            try {
                onFrame_(*frame);
            } catch (const std::exception& e) {
                cameraLog.warning(path_ + ": picture not delivered: " + e.what());
            }
        }
    }

    // The picture in buffer buf, or nothing for a damaged one.
    std::optional<VideoFrame> decode(const v4l2_buffer& buf) {
        VideoFrame frame = VideoFrame::allocate(size_.width(), size_.height());
        auto* data = static_cast<const uint8_t*>(buffers_[buf.index].start);
        if (pixelFormat_ == V4L2_PIX_FMT_YUYV) {
            // A driver that reports no row length is taken to pack its rows at two bytes a pixel.
            // At 640x480 that is 1280 * 480 = 614400 bytes, and a shorter mapping is turned down
            // before it is read past its end.
            const int stride = stride_ > 0 ? stride_ : size_.width() * 2;
            if (size_t(stride) * size_t(size_.height()) > buffers_[buf.index].length) return std::nullopt;
            yuyvToBgra(data, stride, frame);
        } else {
            // A JPEG's length varies from picture to picture, so bytesused counts here and not the
            // buffer's length.
            QImage image = QImage::fromData(data, int(buf.bytesused), "JPEG");
            if (image.isNull()) return std::nullopt;
            // The JPEG may have another size than the one agreed on; scaling gives each row the
            // frame.width * 4 bytes copied below.
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                        .scaled(size_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            for (int y = 0; y < frame.height; ++y)
                std::memcpy(frame.row(y), image.constScanLine(y), size_t(frame.width) * 4);
        }
        // Monotonic buffer stamps share the host clock; others are taken now.
        if ((buf.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC)
            frame.time =
                MediaTime(int64_t(buf.timestamp.tv_sec) * 1'000'000'000 + int64_t(buf.timestamp.tv_usec) * 1000,
                          MediaTime::kDefaultTimescale);
        else
            frame.time = MediaTime(HostClock::nowNanoseconds(), MediaTime::kDefaultTimescale);
        return frame;
    }

    // Offers the refused buffers again; false when every buffer is out of
    // the driver's hands and still refused.
    bool requeue() {
        for (auto it = unqueued_.begin(); it != unqueued_.end();) {
            if (xioctl(fd_, VIDIOC_QBUF, &*it) == 0)
                it = unqueued_.erase(it);
            else
                ++it;
        }
        // With four buffers, three refused ones still leave one in use (3 < 4); at four the reader
        // gives up.
        return unqueued_.size() < buffers_.size();
    }

    std::string path_;
    int fd_ = -1;
    bool streaming_ = false;
    uint32_t pixelFormat_ = 0;
    int stride_ = 0;
    QSize size_;
    std::vector<Buffer> buffers_;
    std::vector<v4l2_buffer> unqueued_;  // camera thread only
    FrameHandler onFrame_;
    // Written by the caller's thread and read by the reader, hence atomic.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// A moving square over a colour gradient, with a frame counter bar.
class SyntheticCamera final : public CameraSource {
public:
    ~SyntheticCamera() override { stop(); }

    void start(QSize preferred, FrameHandler onFrame) override {
        stop();
        // Sides are rounded down to even numbers and kept in range: 641 becomes 640, and 1 becomes
        // 0, then 2. An empty size gives 1280x720.
        size_ = preferred.isEmpty() ? QSize(1280, 720)
                                    : QSize(std::clamp(preferred.width() / 2 * 2, 2, VideoFrame::kMaxSide),
                                            std::clamp(preferred.height() / 2 * 2, 2, VideoFrame::kMaxSide));
        onFrame_ = std::move(onFrame);
        stopping_ = false;
        thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), kReaderThread);
            const int64_t startNs = HostClock::nowNanoseconds();
            for (int64_t n = 0; !stopping_; ++n) {
                // Computed from the picture's number, so rounding doesn't add up: picture 1 is due
                // after 33,333,333 ns, picture 30 after exactly one second. Late pictures are not
                // skipped but drawn without a wait until the loop has caught up.
                int64_t due = startNs + n * 1'000'000'000LL / 30;
                // Short sleeps let stop() take effect before the next picture is due.
                while (!stopping_ && HostClock::nowNanoseconds() < due)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (stopping_) break;
                VideoFrame frame = VideoFrame::allocate(size_.width(), size_.height());
                // Wraps the frame's own pixels without a copy, so the painter draws straight into
                // the frame.
                QImage image(frame.pixels.get(), frame.width, frame.height, frame.bytesPerRow,
                             QImage::Format_ARGB32_Premultiplied);
                QPainter p(&image);
                QLinearGradient g(0, 0, frame.width, frame.height);
                g.setColorAt(0, QColor(30, 60, 120));
                g.setColorAt(1, QColor(200, 120, 40));
                p.fillRect(image.rect(), g);
                int side = frame.height / 4;
                double phase = double(n) / 30.0;
                // The sine is mapped from -1..1 to 0..1, which keeps the square inside the
                // picture. At 1280x720 its side is 180 and x runs from 0 to 1100, starting at 550.
                int x = int((frame.width - side) * (0.5 + 0.5 * std::sin(phase * 1.3)));
                int y = int((frame.height - side) * (0.5 + 0.5 * std::cos(phase * 0.9)));
                p.fillRect(QRect(x, y, side, side), QColor(250, 250, 250));
                p.end();
                // The due time, not the time of drawing, so the stamps stay evenly spaced when the
                // thread wakes late.
                frame.time = MediaTime(due, MediaTime::kDefaultTimescale);
                try {
                    if (onFrame_) onFrame_(frame);
                } catch (const std::exception& e) {
                    syntheticCameraLog.warning(std::string("picture not delivered: ") + e.what());
                }
            }
        });
    }

    void stop() override {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }

    QSize size() const override { return size_; }

private:
    QSize size_;
    FrameHandler onFrame_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace

// Opens each video node in turn to query it; those describe() turns down are left out. If /dev
// can't be read the list is empty.
std::vector<CameraDevice> CameraSource::devices() {
    std::vector<fs::path> nodes;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/dev", ec)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("video", 0) == 0) nodes.push_back(entry.path());
    }
    // Directory order is unspecified, and open() takes the first camera for an empty id. The order
    // is by text, so /dev/video10 comes before /dev/video2.
    std::sort(nodes.begin(), nodes.end());
    std::vector<CameraDevice> devices;
    for (const auto& node : nodes)
        if (auto d = describe(node)) devices.push_back(*d);
    return devices;
}

// Accepts an id, a node path, or an empty string for the first camera listed. The source opens its
// device only in start(), so a busy camera shows up there.
std::unique_ptr<CameraSource> CameraSource::open(const std::string& deviceID) {
    std::vector<CameraDevice> all = devices();
    for (const auto& d : all)
        if (deviceID.empty() || d.id == deviceID || d.path == deviceID)
            return std::make_unique<V4l2CameraSource>(d.path);
    // A node that is not listed (refused, busy, not a camera) says why when started.
    if (deviceID.rfind("/dev/", 0) == 0) return std::make_unique<V4l2CameraSource>(deviceID);
    // Same sentence, different type: callers can tell having no camera at all from not finding the
    // one asked for.
    if (all.empty()) throw NoCameraError(kCameraMissing);
    throw CaptureError(kCameraMissing);
}

std::unique_ptr<CameraSource> CameraSource::synthetic() {
    return std::make_unique<SyntheticCamera>();
}

}  // namespace kivo
