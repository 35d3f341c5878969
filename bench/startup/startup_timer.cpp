// Times how long programs take from their start until their first window is
// mapped (viewable) on the X display: programs are started in turns, each
// many times, and the median of each is printed beside the first one's, the
// floor, with the ratio and the goal. Not a test: `make bench` runs it.
//
// Usage: startup_timer RUNS GOAL FLOOR_PROGRAM OUR_PROGRAM
// Each program starts in the current folder; it is ended once its window is up.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct FreeEvent {
  void operator()(xcb_generic_event_t* event) const { std::free(event); }
};
using Event = std::unique_ptr<xcb_generic_event_t, FreeEvent>;

// The next event, or nothing once timeout has passed.
Event NextEvent(xcb_connection_t* connection, std::chrono::milliseconds timeout) {
  const Clock::time_point end = Clock::now() + timeout;
  for (;;) {
    if (xcb_generic_event_t* event = xcb_poll_for_event(connection)) return Event(event);
    if (xcb_connection_has_error(connection)) return nullptr;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return nullptr;
    pollfd wait{xcb_get_file_descriptor(connection), POLLIN, 0};
    ::poll(&wait, 1, static_cast<int>(left.count()));
  }
}

// Starts program and returns the seconds until it maps a window of its own
// (not an override-redirect popup); ends it then. Negative when it fails.
double TimeStartUp(xcb_connection_t* connection, const char* program) {
  while (NextEvent(connection, std::chrono::milliseconds(0))) {
  }
  const Clock::time_point start = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(program, program, static_cast<char*>(nullptr));
    std::perror(program);
    ::_exit(127);
  }
  double seconds = -1;
  while (Event event = NextEvent(connection, std::chrono::seconds(20))) {
    if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY) continue;
    const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
    if (map->override_redirect) continue;
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    break;
  }
  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s RUNS GOAL FLOOR_PROGRAM OUR_PROGRAM\n", argv[0]);
    return 64;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  const double goal = std::atof(argv[2]);
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  // Every window the programs map on the screen reports to its root.
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &events);
  xcb_flush(connection);

  std::vector<double> floor_times;
  std::vector<double> our_times;
  // One start of each first, unmeasured, so both find the system's caches warm.
  for (int run = -1; run < runs; ++run) {
    const double floor_time = TimeStartUp(connection, argv[3]);
    const double our_time = TimeStartUp(connection, argv[4]);
    if (floor_time < 0 || our_time < 0) {
      std::fprintf(stderr, "a window did not appear\n");
      return 1;
    }
    if (run < 0) continue;
    floor_times.push_back(floor_time);
    our_times.push_back(our_time);
  }
  xcb_disconnect(connection);

  const double floor = Median(floor_times);
  const double ours = Median(our_times);
  const double ratio = ours / floor;
  std::printf("\nThe window's start-up until it is mapped on Xvfb: a bare Qt window, then ours\n");
  std::printf("%-46s %12s %12s %7s %6s\n", "", "floor", "ours", "ratio", "goal");
  const std::string what = "start-up, median of " + std::to_string(runs) + " each";
  std::printf("%-46s %9.3f ms %9.3f ms %7.2f %6.1f %s\n", what.c_str(), floor * 1e3, ours * 1e3,
              ratio, goal, ratio <= goal ? "met" : "MISSED");
  return 0;
}
