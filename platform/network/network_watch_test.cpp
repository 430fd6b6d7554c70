#include "platform/network/network_watch.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "testing/eventually.h"
#include "testing/network_namespace.h"

namespace {

// A computer without a network (its own namespace, the loopback down, no
// route) is told as one at once; once a route out comes, the watch hears it
// on the main context it was started from. The real monitor of the desktop
// (the kernel's routing table here), not a stand-in.
TEST(NetworkWatch, HearsNoNetworkAndItsReturn) {
  auto isolated = testkit::NetworkNamespace::create();
  if (!isolated) GTEST_SKIP() << "a network namespace needs root";
  GMainContext* context = g_main_context_new();
  std::mutex mutex;
  std::vector<bool> heard;
  std::unique_ptr<platform::NetworkWatch> watch;
  isolated->run([&] {
    g_main_context_push_thread_default(context);
    watch = platform::NetworkWatch::start([&](bool available) {
      std::lock_guard lock(mutex);
      heard.push_back(available);
    });
    g_main_context_pop_thread_default(context);
  });
  ASSERT_TRUE(watch);
  EXPECT_FALSE(watch->available());
  EXPECT_EQ(heard, std::vector<bool>{false});

  ASSERT_TRUE(isolated->connect());
  EXPECT_TRUE(testkit::eventually([&] {
    while (g_main_context_iteration(context, FALSE)) {
    }
    std::lock_guard lock(mutex);
    return heard.back();
  }));
  EXPECT_TRUE(watch->available());
  watch.reset();
  g_main_context_unref(context);
}

}  // namespace
