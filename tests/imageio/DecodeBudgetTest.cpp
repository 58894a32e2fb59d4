/*
 * Checks the shared decode memory budget: reservations are granted while their sum stays within
 * the limit, refused with an explanatory message beyond it, and returned when their handles leave
 * scope. It then checks the decoded-size estimates for ordinary, float and RAW images.
 */
#include "platform/imageio/DecodeBudget.h"

#include <gtest/gtest.h>

using vorla::imageio::DecodeBudget;
using vorla::imageio::ImageInfo;

TEST(DecodeBudget, ReservationsBeyondTheLimitAreRefusedAndGivenBackWhenDropped) {
    DecodeBudget& budget = DecodeBudget::shared();
    const qint64 saved = budget.limit();
    EXPECT_GT(DecodeBudget::defaultBytes(), 0);
    // The shared budget may already hold reservations, so the limit is set to leave exactly 1000
    // bytes free.
    budget.setLimit(budget.reserved() + 1000);
    const qint64 before = budget.reserved();
    {
        auto first = budget.reserve(600, QStringLiteral("a.jpg"));
        ASSERT_TRUE(first);
        QString error;
        // 600 + 600 exceeds 1000; 600 bytes rounds down to 0 MiB in the message.
        EXPECT_FALSE(budget.reserve(600, QStringLiteral("b.tif"), &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("b.tif needs 0 MiB of memory when decoded"))) << error.toStdString();
        // 600 + 400 reaches the limit exactly, which is still allowed.
        auto second = budget.reserve(400, QStringLiteral("c.png"));
        EXPECT_TRUE(second);
        EXPECT_EQ(budget.reserved(), before + 1000);
    }
    EXPECT_EQ(budget.reserved(), before);
    budget.setLimit(saved);

    // Four samples a pixel of the stored width; camera RAW as 16-bit RGB and a working copy.
    ImageInfo info;
    info.width = 1000;
    info.height = 500;
    info.bitsPerSample = 8;
    EXPECT_EQ(DecodeBudget::decodedBytes(info), 2000000);
    info.bitsPerSample = 16;
    EXPECT_EQ(DecodeBudget::decodedBytes(info), 4000000);
    info.isFloat = true;
    info.bitsPerSample = 32;
    EXPECT_EQ(DecodeBudget::decodedBytes(info), 8000000);
    info.isRaw = true;
    // 1000 × 500 pixels × 3 samples × 2 bytes = 3,000,000, doubled for the working copy.
    EXPECT_EQ(DecodeBudget::decodedBytes(info), 6000000);
}
