#pragma once

#include <cctype>
#include <gtest/gtest.h>
#include <string>

// A table row's test name from the row as it prints (its PrintTo): its place in the table,
// then its letters and digits, every other run of characters made one '_'. The place keeps it
// unique, so a long row is cut: test listings stay readable.
struct PrintedName {
    template <class Row> std::string operator()(const testing::TestParamInfo<Row>& info) const {
        std::string name = std::to_string(info.index);
        bool separated = false;
        for (const char c : testing::PrintToString(info.param)) {
            if (std::isalnum(static_cast<unsigned char>(c))) {
                if (!separated)
                    name += '_';
                separated = true;
                name += c;
            } else {
                separated = false;
            }
        }
        constexpr std::size_t longest = 64;
        if (name.size() > longest)
            name.resize(longest);
        return name;
    }
};
