// The replaceable way out: the fallback until a handler is installed, the handler after, the
// fallback again once the handler is taken away; callable from any thread.
#include "platform/core/ReplaceableExit.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(ReplaceableExit, TheHandlerReplacesTheFallbackUntilItIsTakenAway) {
    std::vector<int> fallback, handled;
    vorla::ReplaceableExit exit([&](int status) { fallback.push_back(status); });
    exit.request(1);
    exit.setHandler([&](int status) { handled.push_back(status); });
    exit.request(2);
    std::thread([&] { exit.request(3); }).join();
    exit.setHandler({});
    exit.request(4);
    EXPECT_EQ(fallback, (std::vector<int>{1, 4}));
    EXPECT_EQ(handled, (std::vector<int>{2, 3}));
}
