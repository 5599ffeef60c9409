/*
 * Checks that error numbers become Russian phrases, that a number without a phrase is shown as
 * itself after "ошибка", and that SystemCallError builds its message from the same phrase, after
 * the call and the object it failed on.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include <platform/ErrnoText.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::platform {
namespace {

TEST(ErrnoText, SpeaksRussianAndNamesUnknownNumbers) {
    EXPECT_EQ(errnoText(EACCES), "отказано в доступе");
    EXPECT_EQ(errnoText(ENOENT), "нет такого файла или папки");
    EXPECT_EQ(errnoText(ESTALE), "устаревший дескриптор файла");
    EXPECT_EQ(errnoText(4095), "ошибка 4095");
}

TEST(ErrnoText, SystemCallErrorUsesTheTable) {
    const SystemCallError error("posix_spawn", ENOENT, "/usr/bin/qlmanage");
    EXPECT_STREQ(error.what(),
                 "Системная операция posix_spawn не удалась для «/usr/bin/qlmanage»: нет такого файла или папки");
}

} // namespace
} // namespace sorvel::platform
