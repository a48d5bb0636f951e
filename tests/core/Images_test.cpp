/*
 * Checks that the 13 named images load with an alpha channel, and that an unknown name ends the
 * process with a message holding that name.
 */
#include "Images.h"

#include <gtest/gtest.h>

namespace {

TEST(ImagesTest, EveryNamedAssetLoads)
{
    ASSERT_EQ(Images::names().size(), 13);
    for (const QString &name : Images::names()) {
        const QImage image = Images::image(name);
        EXPECT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_TRUE(image.hasAlphaChannel()) << name.toStdString();
        // Equal cache keys show that the second look-up shares the first one's image data.
        EXPECT_EQ(Images::image(name).cacheKey(), image.cacheKey());
    }
}

TEST(ImagesDeathTest, AMissingAssetStopsTheProgramWithItsName)
{
    // The threadsafe style runs the test binary afresh for the death test instead of only forking
    // it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(Images::image(QStringLiteral("NoSuchImage")), "Unable to load image asset named NoSuchImage\\.");
}

} // namespace
