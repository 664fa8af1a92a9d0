// SPDX-License-Identifier: MIT
#include "placement.h"

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whitespace as the C library's formatted input knows it in the "C" locale.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The fields are read the way two calls of fscanf(file, "%s %d %s", ...) read them, one after the
// other. Every conversion skips leading whitespace, so the two calls read exactly like one list of
// six fields. Only the first placementMaxBytes bytes are looked at: a field that would need a byte
// past them (even just the one that ends it) fails, where the text does not end there.
class Scanner
{
public:
    explicit Scanner(std::string_view text)
        : m_text(text.substr(0, placementMaxBytes)), m_more(text.size() > placementMaxBytes)
    {}

    std::optional<QPoint> read()
    {
        std::int32_t x = 0;
        std::int32_t y = 0;
        if (word(Required) && integer(x) && word(Required) && word(Required) && integer(y) &&
            word(Optional))
            return QPoint(x, y);
        return std::nullopt;
    }

private:
    enum Presence { Required, Optional };

    [[nodiscard]] bool atEnd() const { return m_pos == m_text.size(); }
    // Whether the field that ends here ends within the budget.
    [[nodiscard]] bool endsInBudget() const { return !atEnd() || !m_more; }

    void skipSpace()
    {
        while (!atEnd() && isSpace(m_text[m_pos]))
            ++m_pos;
    }

    // A run of non-whitespace bytes; its content is never looked at. Only the sixth field may be
    // missing, when the text ends before it.
    bool word(Presence presence)
    {
        skipSpace();
        if (atEnd())
            return !m_more && presence == Optional;
        const std::size_t start = m_pos;
        while (!atEnd() && !isSpace(m_text[m_pos]))
            ++m_pos;
        return m_pos - start <= placementMaxWordLength && endsInBudget();
    }

    // An optional sign directly followed by decimal digits, always base 10. The first byte after
    // the digits is left for the next field, so "12abc" is 12 followed by the word "abc".
    bool integer(std::int32_t &result)
    {
        skipSpace();
        const bool negative = !atEnd() && m_text[m_pos] == '-';
        if (!atEnd() && (m_text[m_pos] == '+' || m_text[m_pos] == '-'))
            ++m_pos;
        if (atEnd() || !isDigit(m_text[m_pos]))
            return false;
        // Magnitude limit: 2^31 for a negative number, 2^31 - 1 otherwise.
        const std::int64_t limit = std::int64_t{INT32_MAX} + (negative ? 1 : 0);
        std::int64_t magnitude = 0;
        for (; !atEnd() && isDigit(m_text[m_pos]); ++m_pos) {
            magnitude = magnitude * 10 + (m_text[m_pos] - '0');
            if (magnitude > limit)
                return false;
        }
        result = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
        return endsInBudget();
    }

    std::string_view m_text; // the bytes within the budget
    bool m_more = false;     // whether the text goes on past them
    std::size_t m_pos = 0;
};

} // namespace

std::optional<QPoint> parsePlacement(std::string_view text)
{
    return Scanner(text).read();
}

std::optional<QPoint> readPlacementFile(const QString &path)
{
    // One byte past the budget tells a file that ends there from one that goes on.
    const std::size_t wanted = placementMaxBytes + 1;
    // O_NONBLOCK: opening a FIFO must not wait for a writer. Whatever was opened is then checked to
    // be a regular file, so the name cannot be swapped for something else after a test.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    struct stat info = {};
    bool readable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    while (readable && text.size() < wanted) {
        const std::size_t had = text.size();
        text.resize(wanted);
        const ssize_t got = ::read(fd, text.data() + had, wanted - had);
        text.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got == 0)
            break;
        readable = got > 0 || errno == EINTR;
    }
    ::close(fd);
    if (!readable)
        return std::nullopt;
    return parsePlacement(text);
}
