// Libraries opened at their first use: a broken installation gets a
// sentence naming what is missing, not a crash.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <string>

#include "core/base/errors.hpp"
#include "core/base/library_posix.hpp"

using namespace kx;

TEST(LibraryAtFirstUse, MissingLibraryOrFunctionIsAnErrorNamingTheLibrary) {
    struct Case {
        const char* library;
        const char* symbol;
    };
    for (const Case& c :
         {Case{"libkorvane-absent.so.9", "anything"}, Case{"libcrypto.so.3", "kx_no_such_function"}}) {
        SCOPED_TRACE(c.library);
        try {
            library_symbol(c.library, c.symbol);
            FAIL() << "no error";
        } catch (const CompanionError& e) {
            EXPECT_NE(std::string(e.what()).find(c.library), std::string::npos) << e.what();
        }
    }
    EXPECT_NE(library_symbol("libcrypto.so.3", "RAND_bytes"), nullptr);
}
#endif
