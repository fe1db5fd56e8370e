#include "PortTexts.h"

#include <QHash>
#include <gtest/gtest.h>

namespace {

// One table, each sentence once: a text said twice would be changed in one place only.
TEST(PortTexts, EveryTextIsSetAndWrittenOnce) {
    QHash<QString, int> seen;
    for (int i = 0; i <= static_cast<int>(PortText::ReasonClosed); ++i) {
        const QString text = PortTextOf(static_cast<PortText>(i));
        EXPECT_FALSE(text.trimmed().isEmpty()) << i;
        EXPECT_FALSE(seen.contains(text))
            << i << " repeats " << seen.value(text) << ": " << text.toStdString();
        seen.insert(text, i);
    }
}

} // namespace
