// A board test with a cabinet's configuration: a file in /tmp that
// LEDSCROLL_CONFIG names, and LEDSCROLL_* variables; all of them cleared
// and the file removed after each test.
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board_fixture.h"

namespace test {

// Variables and their values; a null value leaves the variable unset.
using Variables = std::vector<std::pair<const char*, const char*>>;

class Configured : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        char pattern[] = "/tmp/ledscroll-config.XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        config_ = pattern;
    }
    void TearDown() override
    {
        for (const char* name : kVariables)
            unsetenv(name);
        unlink(config_.c_str());
    }
    // The file holding exactly file's bytes and named by LEDSCROLL_CONFIG
    // (left unnamed without one), then the variables set.
    void configure(const std::optional<std::string>& file, const Variables& variables)
    {
        if (file) {
            FILE* out = fopen(config_.c_str(), "w");
            ASSERT_NE(out, nullptr);
            fwrite(file->data(), 1, file->size(), out);
            fclose(out);
            setenv("LEDSCROLL_CONFIG", config_.c_str(), 1);
        }
        for (const auto& [name, value] : variables)
            if (value)
                setenv(name, value, 1);
    }
    // text with each FILE in it the configuration file's path, as the
    // command's messages name it.
    std::string naming(const std::string& text) const
    {
        std::string named = text;
        for (size_t at = 0; (at = named.find("FILE", at)) != std::string::npos; at += config_.size())
            named.replace(at, 4, config_);
        return named;
    }
    std::string config_;

private:
    static constexpr const char* kVariables[] = {
        "LEDSCROLL_CONFIG",
        "LEDSCROLL_SPI_DEVICE",
        "LEDSCROLL_CS_PIN",
        "LEDSCROLL_MODULE_TYPE",
        "LEDSCROLL_MODULE_ROTATION",
        "LEDSCROLL_MODULE_MIRROR",
        "LEDSCROLL_CHAIN_INPUT",
        "LEDSCROLL_PANEL_ROTATION",
        "LEDSCROLL_INTENSITY",
        "LEDSCROLL_STEP_MS",
        "LEDSCROLL_GPIO",
    };
};

}  // namespace test
