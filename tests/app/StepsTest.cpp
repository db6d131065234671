/*
 * Checks the step arithmetic for moving through a list of pictures and how an open archive takes
 * the place of the folder's list. Positions run from 1 to count, and 0 means nothing is shown yet.
 */
#include "Steps.h"

#include <gtest/gtest.h>

TEST(Steps, WrapsAtBothEndsAndStartsFromNothingShown)
{
    // Each row gives a position, a step, a count and the place expected; for example, 2 stepped by
    // 5 over 3 lands on 1, and an empty list always gives 0.
    const struct {
        int pos, delta, count, expected;
    } cases[] = {
        {1, 1, 3, 2}, {3, 1, 3, 1},  {1, -1, 3, 3}, {2, -1, 3, 1}, // a step each way, wrapping
        {0, 1, 3, 1}, {0, -1, 3, 3},                               // nothing shown yet
        {7, 1, 3, 1}, {7, -1, 3, 3},                               // a place past the end
        {2, 5, 3, 1}, {2, -7, 3, 1},                               // several notches of the wheel
        {1, 1, 0, 0}, {0, -1, 1, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TSteps::WrapPosition(c.pos, c.delta, c.count), c.expected)
            << c.pos << " " << c.delta << " of " << c.count;
}

TEST(Steps, AnArchivesPicturesAreTheListWhileItIsOpen)
{
    const QStringList folder{"a.jpg", "b.jpg"};
    TSteps steps;
    steps.Label1Tag = 2;
    // Outside an archive, list returns the very folder list it was given, as the address
    // comparison shows.
    EXPECT_EQ(&steps.list(folder), &folder);
    steps.enterArchive("/c/pages.cbz", {"1.jpg", "2.jpg", "10.jpg"});
    EXPECT_TRUE(steps.inArchive());
    EXPECT_EQ(steps.Label1Tag, 0) << "no place in the archive's list yet";
    EXPECT_EQ(steps.list(folder), (QStringList{"1.jpg", "2.jpg", "10.jpg"}));
    // From 0, a step back over three pictures lands on the last one (3) and sets direction to -1;
    // the next step forward wraps from 3 to 1.
    steps.step(-1, int(steps.list(folder).size()));
    EXPECT_EQ(steps.Label1Tag, 3);
    EXPECT_EQ(steps.direction, -1);
    steps.step(+1, 3);
    EXPECT_EQ(steps.Label1Tag, 1);
    EXPECT_EQ(steps.direction, 1);
    steps.leaveArchive();
    EXPECT_FALSE(steps.inArchive());
    EXPECT_TRUE(steps.archivePictures().isEmpty());
    EXPECT_EQ(&steps.list(folder), &folder);
}
