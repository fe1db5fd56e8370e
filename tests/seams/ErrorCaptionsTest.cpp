/*
 * Checks the caption text of ten error boxes against a table of literals.
 */
#include "ErrorCaptions.h"

#include <gtest/gtest.h>

namespace {

TEST(ErrorCaptionsTest, EachBoxHasItsTwoDigitNumber) {
    // The numbers have gaps (01 is followed by 03), so a caption can't be worked out from its row.
    const struct {
        ErrorBox box;
        const char* caption;
    } boxes[] = {
        {ErrorBox::ScaleEntry, "Erreur 01"}, {ErrorBox::ScalePeriod, "Erreur 03"},
        {ErrorBox::WriteTH, "Erreur 04"},    {ErrorBox::Reception, "Erreur 06"},
        {ErrorBox::THRange, "Erreur 07"},    {ErrorBox::THNotANumber, "Erreur 10"},
        {ErrorBox::TLRange, "Erreur 11"},    {ErrorBox::TLNotANumber, "Erreur 14"},
        {ErrorBox::LogOpen, "Erreur 15"},    {ErrorBox::LogWrite, "Erreur 16"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch.
    for (const auto& b : boxes)
        EXPECT_EQ(ErrorCaption(b.box), QString::fromLatin1(b.caption));
}

} // namespace
