// SPDX-License-Identifier: MIT
// Times one start of the application, from the exec of the program to what its user sees, and
// prints the figures as one line of NAME=SECONDS pairs (-1 when the moment never came).
//
//   startup_bench window [--timeout S] [--log FILE] [--shot PREFIX] PROGRAM [ARGS...]
//     needs DISPLAY (an Xvfb of its own, see bench/startup-benchmark). Watches the screen for
//     the window titled "reelkeeper" and reads the program's standard output:
//       mapped         the window is on the screen
//       first_paint    the window shows anything but one flat colour (the page's first paint)
//       first_command  the page's first command reached the native side
//       layout         the window is covered by the application's layout (ink above a share
//                      of the window that the loading view never reaches)
//   startup_bench browser [--timeout S] [--log FILE] PROGRAM
//     starts PROGRAM --browser --port P on a free port:
//       first_reply    GET / answered in full
//       first_command  POST /ipc/get_root_folders answered (with the start line's token)
//       libraries      shared objects mapped into the process at the first reply (a count)
//
// PROGRAM may be a script that ends by exec'ing the application (scripts/run): the process
// keeps its id, and the figures count from the start of the script.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The layout's ink: the loading view (a spinner and one line of text) inks well under 1% of the
// window, the application's layout (sidebar, header, panes) far more.
constexpr double kLayoutInk = 0.02;

struct Options {
  std::string mode;
  double timeout = 60;
  std::string log;
  std::string shot;
  std::vector<std::string> program;
};

[[noreturn]] void usage() {
  std::fputs(
      "usage: startup_bench window [--timeout S] [--log FILE] [--shot PREFIX] PROGRAM [ARGS...]\n"
      "       startup_bench browser [--timeout S] [--log FILE] PROGRAM\n",
      stderr);
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options options;
  if (argc < 3) usage();
  options.mode = argv[1];
  if (options.mode != "window" && options.mode != "browser") usage();
  int i = 2;
  for (; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--timeout" && i + 1 < argc) {
      options.timeout = std::atof(argv[++i]);
    } else if (arg == "--log" && i + 1 < argc) {
      options.log = argv[++i];
    } else if (arg == "--shot" && i + 1 < argc) {
      options.shot = argv[++i];
    } else {
      break;
    }
  }
  for (; i < argc; ++i) options.program.emplace_back(argv[i]);
  if (options.program.empty()) usage();
  return options;
}

// The child with its standard output read line by line on a thread of its own; each line is
// stamped with its arrival, and the first arrival of each marker is kept.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& log_path,
        std::vector<std::string> markers)
      : markers_(std::move(markers)), seen_(markers_.size()) {
    for (auto& s : seen_) s.store(-1);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both streams, so that the log holds the page's console (WebKit writes it to standard
    // error) in the order of arrival.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    start_ = Clock::now();
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) {
      fail("cannot start " + argv[0]);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    reader_ = std::thread([this, fd = fds[0], log_path] { read_lines(fd, log_path); });
  }

  ~Child() {
    stop();
    if (reader_.joinable()) reader_.join();
  }

  pid_t pid() const { return pid_; }
  double since_start() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
  }
  double seen(std::size_t marker) const { return seen_[marker].load(); }
  bool running() {
    if (exited_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) exited_ = true;
    return !exited_;
  }
  std::string first_line_with(std::string_view text) {
    std::lock_guard lock(mutex_);
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) return line;
    }
    return {};
  }
  void stop() {
    if (!running()) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 500 && running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (running()) kill(pid_, SIGKILL);
    int status = 0;
    if (!exited_) waitpid(pid_, &status, 0);
    exited_ = true;
  }

  [[noreturn]] static void fail(const std::string& what) {
    std::fprintf(stderr, "startup_bench: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
  }

 private:
  void read_lines(int fd, const std::string& log_path) {
    std::ofstream log;
    if (!log_path.empty()) log.open(log_path);
    std::string pending;
    char buffer[4096];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t newline;
      while ((newline = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, newline);
        pending.erase(0, newline + 1);
        const double at = since_start();
        for (std::size_t i = 0; i < markers_.size(); ++i) {
          if (seen_[i].load() < 0 && line.find(markers_[i]) != std::string::npos) seen_[i] = at;
        }
        if (log) log << at << ' ' << line << '\n';
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
      }
    }
    close(fd);
  }

  std::vector<std::string> markers_;
  std::vector<std::atomic<double>> seen_;
  Clock::time_point start_;
  pid_t pid_ = -1;
  bool exited_ = false;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// ---- the window ----

// The mapped top-level window with this title (GTK also names its unmapped leader window so).
std::optional<XWindowAttributes> find_window(Display* display, const char* title) {
  Window root_return, parent_return;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent_return, &children,
                  &count)) {
    return std::nullopt;
  }
  std::optional<XWindowAttributes> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name != nullptr) {
      XWindowAttributes attributes;
      if (std::strcmp(name, title) == 0 &&
          XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable) {
        found = attributes;
      }
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

struct Frame {
  double ink = 0;  // share of pixels that differ from the most common colour
};

// Grabs the window's area of the screen through shared memory (a full frame costs a copy, not a
// round trip of megabytes through the X socket).
class Grabber {
 public:
  Grabber(Display* display, int x, int y, int width, int height) : display_(display), x_(x), y_(y) {
    image_ = XShmCreateImage(display, DefaultVisual(display, DefaultScreen(display)),
                             static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display))),
                             ZPixmap, nullptr, &shm_, static_cast<unsigned>(width),
                             static_cast<unsigned>(height));
    if (image_ == nullptr) Child::fail("XShmCreateImage");
    shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * height,
                        IPC_CREAT | 0600);
    if (shm_.shmid < 0) Child::fail("shmget");
    shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    XShmAttach(display, &shm_);
    XSync(display, False);
    shmctl(shm_.shmid, IPC_RMID, nullptr);
  }
  ~Grabber() {
    XShmDetach(display_, &shm_);
    XDestroyImage(image_);
    shmdt(shm_.shmaddr);
  }

  std::optional<Frame> grab() {
    if (!XShmGetImage(display_, DefaultRootWindow(display_), image_, x_, y_, AllPlanes)) {
      return std::nullopt;
    }
    // The most common colour, taken from a sparse sample, then the share of all pixels that
    // differ from it.
    std::vector<std::pair<unsigned long, int>> counts;
    for (int y = 0; y < image_->height; y += 16) {
      for (int x = 0; x < image_->width; x += 16) {
        unsigned long p = XGetPixel(image_, x, y);
        auto it =
            std::find_if(counts.begin(), counts.end(), [p](const auto& c) { return c.first == p; });
        if (it == counts.end()) {
          if (counts.size() < 64) counts.emplace_back(p, 1);
        } else {
          ++it->second;
        }
      }
    }
    unsigned long common = 0;
    int best = -1;
    for (const auto& [p, n] : counts) {
      if (n > best) best = n, common = p;
    }
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(image_->data);
    const std::size_t stride = static_cast<std::size_t>(image_->bytes_per_line) / 4;
    std::size_t differ = 0;
    for (int y = 0; y < image_->height; ++y) {
      for (int x = 0; x < image_->width; ++x) {
        if ((pixels[y * stride + x] & 0xFFFFFFu) != (common & 0xFFFFFFu)) ++differ;
      }
    }
    return Frame{static_cast<double>(differ) /
                 (static_cast<double>(image_->width) * image_->height)};
  }

  // A binary PPM of the last frame, for looking at what was measured.
  void save(const std::string& path) const {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return;
    std::fprintf(out, "P6\n%d %d\n255\n", image_->width, image_->height);
    for (int y = 0; y < image_->height; ++y) {
      for (int x = 0; x < image_->width; ++x) {
        unsigned long p = XGetPixel(image_, x, y);
        unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                static_cast<unsigned char>(p >> 8), static_cast<unsigned char>(p)};
        std::fwrite(rgb, 1, 3, out);
      }
    }
    std::fclose(out);
  }

 private:
  Display* display_;
  int x_, y_;
  XShmSegmentInfo shm_{};
  XImage* image_ = nullptr;
};

int run_window(const Options& options) {
  // Windows come and go while the tree is walked; a query of one that just went is no error.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("startup_bench: cannot open the display (run it under xvfb-run)\n", stderr);
    return 1;
  }
  if (!XShmQueryExtension(display)) {
    std::fputs("startup_bench: the X server has no MIT-SHM\n", stderr);
    return 1;
  }
  enum { kFirstCommand };
  Child child(options.program, options.log, {"获取根文件夹列表"});
  double mapped = -1, first_paint = -1, layout = -1;
  std::optional<Grabber> grabber;
  while (child.since_start() < options.timeout && layout < 0) {
    if (!child.running()) {
      std::fputs("startup_bench: the program ended before its layout was painted\n", stderr);
      break;
    }
    if (!grabber) {
      if (auto window = find_window(display, "reelkeeper")) {
        mapped = child.since_start();
        grabber.emplace(display, window->x, window->y, window->width, window->height);
      }
    }
    if (grabber) {
      const double at = child.since_start();
      if (auto frame = grabber->grab()) {
        if (first_paint < 0 && frame->ink > 0) {
          first_paint = at;
          if (!options.shot.empty()) grabber->save(options.shot + "-first.ppm");
        }
        if (frame->ink >= kLayoutInk) {
          layout = at;
          if (!options.shot.empty()) grabber->save(options.shot + "-layout.ppm");
        }
      }
    }
    sleep_ms(grabber ? 5 : 2);
  }
  const double first_command = child.seen(kFirstCommand);
  child.stop();
  grabber.reset();
  XCloseDisplay(display);
  std::printf("mapped=%.3f first_paint=%.3f first_command=%.3f layout=%.3f\n", mapped, first_paint,
              first_command, layout);
  return layout < 0 ? 1 : 0;
}

// ---- browser mode ----

std::uint16_t free_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    Child::fail("no free port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

// Sends one request and reads the whole reply (the request asks to close the connection).
// Nothing when no connection could be made or the reply was not complete in time.
std::optional<std::string> exchange(std::uint16_t port, const std::string& request,
                                    double timeout) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) close(fd);
    return std::nullopt;
  }
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    close(fd);
    return std::nullopt;
  }
  std::string reply;
  const auto deadline = Clock::now() + std::chrono::duration<double>(timeout);
  char buffer[65536];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
      close(fd);
      return std::nullopt;
    }
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return reply;
}

std::size_t mapped_libraries(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> files;
  std::string line;
  while (std::getline(maps, line)) {
    std::size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    std::string path = line.substr(slash);
    std::size_t name = path.rfind('/');
    if (path.find(".so", name) != std::string::npos) files.insert(path);
  }
  return files.size();
}

int run_browser(const Options& options) {
  const std::uint16_t port = free_port();
  std::vector<std::string> argv = options.program;
  argv.insert(argv.end(), {"--browser", "--port", std::to_string(port)});
  enum { kStartLine };
  Child child(argv, options.log, {"reelkeeper browser mode: "});
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  double first_reply = -1, first_command = -1;
  std::size_t libraries = 0;
  while (child.since_start() < options.timeout && first_reply < 0 && child.running()) {
    auto reply =
        exchange(port, "GET / HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", options.timeout);
    if (reply && reply->starts_with("HTTP/1.1 200")) {
      first_reply = child.since_start();
      libraries = mapped_libraries(child.pid());
    } else {
      sleep_ms(1);
    }
  }
  while (child.since_start() < options.timeout && child.seen(kStartLine) < 0) sleep_ms(1);
  const std::string start = child.first_line_with("token=");
  if (first_reply >= 0 && !start.empty()) {
    const std::string token = start.substr(start.find("token=") + 6);
    auto reply =
        exchange(port,
                 "POST /ipc/get_root_folders HTTP/1.1\r\n" + host + "X-Reelkeeper-Token: " + token +
                     "\r\nContent-Type: application/json\r\nContent-Length: "
                     "2\r\nConnection: close\r\n\r\n{}",
                 options.timeout);
    if (reply && reply->starts_with("HTTP/1.1 200")) first_command = child.since_start();
  }
  child.stop();
  std::printf("first_reply=%.3f first_command=%.3f libraries=%zu\n", first_reply, first_command,
              libraries);
  return first_command < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  return options.mode == "window" ? run_window(options) : run_browser(options);
}
