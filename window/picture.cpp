// SPDX-License-Identifier: MIT
#include "picture.h"

#include <QByteArray>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRgb>
#include <QSize>
#include <QString>
#include <qlogging.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Holds back what is printed while it lives: the toolkit's messages and, where decoders write
// to standard error themselves (libpng does), those bytes too. passOn() hands it all on as it
// came; otherwise it is dropped.
class HeldMessages
{
public:
    HeldMessages()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&hold);
        // A pipe, not a file: nothing is written anywhere. Non-blocking, so that a decoder that
        // says more than the pipe holds loses the rest instead of hanging.
        int fds[2] = {-1, -1};
        std::fflush(stderr);
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            m_savedStderr = ::dup(STDERR_FILENO);
            ::dup2(fds[1], STDERR_FILENO);
            ::close(fds[1]);
            m_heldStderr = fds[0];
        }
    }
    ~HeldMessages() { restore(false); }
    HeldMessages(const HeldMessages &) = delete;
    HeldMessages &operator=(const HeldMessages &) = delete;

    void passOn() { restore(true); }

private:
    struct Message
    {
        QtMsgType type = QtDebugMsg;
        QByteArray category;
        QString text;
    };

    void restore(bool pass)
    {
        if (m_restored)
            return;
        m_restored = true;
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
        if (m_heldStderr >= 0) {
            std::fflush(stderr);
            ::dup2(m_savedStderr, STDERR_FILENO);
            ::close(m_savedStderr);
            char buffer[4096];
            ssize_t got = 0;
            while ((got = ::read(m_heldStderr, buffer, sizeof buffer)) > 0)
                if (pass && ::write(STDERR_FILENO, buffer, static_cast<size_t>(got)) < 0)
                    break;
            ::close(m_heldStderr);
        }
        if (pass) {
            for (const Message &message : m_held) {
                const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
                m_previous(message.type, context, message.text);
            }
        }
        m_held.clear();
    }

    static void hold(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        s_current->m_held.push_back({type, QByteArray(context.category), text});
    }

    // The one instance that holds messages now (the program is single-threaded). A plain pointer,
    // so that nothing needs constructing before main or destroying after it.
    static inline HeldMessages *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    std::vector<Message> m_held;
    bool m_restored = false;
    int m_savedStderr = -1;
    int m_heldStderr = -1;
};

// The format of a picture by its first bytes, for the formats that say so unmistakably there:
// the toolkit then loads the one image plugin for it, where finding the format by the content
// loads every plugin it has. Empty for the others, which the toolkit finds by their content.
QByteArray formatByFirstBytes(const QByteArray &start)
{
    static const struct
    {
        const char *bytes;
        int length;
        const char *format;
    } signatures[] = {{"\x89PNG\r\n\x1a\n", 8, "png"},
                      {"\xff\xd8\xff", 3, "jpeg"},
                      {"GIF87a", 6, "gif"},
                      {"GIF89a", 6, "gif"},
                      {"II*\0", 4, "tiff"},
                      {"MM\0*", 4, "tiff"}};
    for (const auto &signature : signatures)
        if (start.startsWith(QByteArray::fromRawData(signature.bytes, signature.length)))
            return signature.format;
    if (start.startsWith("RIFF") && start.mid(8, 4) == "WEBP")
        return "webp";
    return {};
}

} // namespace

LoadedPicture loadPicture(const QByteArray &path, QImage (*allocate)(QSize, QImage::Format))
{
    QImageReader::setAllocationLimit(pictureAllocationLimitMiB);
    HeldMessages messages;
    // The name, as far as the locale can tell it, for what the toolkit takes from a name: the
    // device pixel ratio of a picture named "name@2x.png".
    const QFileInfo name(QFile::decodeName(path));
    QFile file(name.filePath());
    // Only regular files (or links to them) are pictures: a FIFO or a device is never opened (the
    // decoder would wait for ever on a FIFO without a writer, and /dev/zero never ends). The name
    // is opened as the bytes it is, whatever the locale makes of them, and what was opened is
    // checked again, in case the name was swapped for something else meanwhile.
    struct stat info = {};
    const auto problem = [&](int statResult) -> std::optional<QString> {
        if (statResult != 0)
            return errno == EACCES ? QStringLiteral("Permission denied")
                                   : QStringLiteral("No such file or directory");
        if (S_ISDIR(info.st_mode))
            return QStringLiteral("Is a directory");
        if (!S_ISREG(info.st_mode))
            return QStringLiteral("Not a regular file");
        return std::nullopt;
    };
    if (const auto why = problem(::stat(path.constData(), &info)))
        return {QImage(), *why};
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (const auto why = problem(fd < 0 ? -1 : ::fstat(fd, &info))) {
        if (fd >= 0)
            ::close(fd);
        return {QImage(), *why};
    }
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);

    // The format is told by the content, whatever the suffix says.
    const QByteArray format = formatByFirstBytes(file.peek(12));
    QImageReader reader(&file, format);
    reader.setAutoDetectImageFormat(format.isEmpty());
    // Upright, as every picture viewer shows it: a photo from a phone says in its EXIF data (or
    // the format in its own way) which way up it was taken.
    reader.setAutoTransform(true);
    // A file that claims more pixels than the limit is refused from its header, and says so.
    const QSize size = reader.size();
    if (size.isValid() &&
        qint64{size.width()} * size.height() * 4 > qint64{pictureAllocationLimitMiB} * 1024 * 1024)
        return {QImage(),
                QStringLiteral("picture of %1x%2 pixels is larger than the limit of %3 MiB")
                    .arg(size.width())
                    .arg(size.height())
                    .arg(pictureAllocationLimitMiB)};
    // Read as an image, not a pixmap, past the toolkit's pixmap cache: the image is then its
    // pixels' only holder, and they can be changed without a copy. The decoder fills an image of
    // the picture's size and format where it is given one (and makes its own where a turn upright
    // changes the size).
    QImage image;
    if (allocate && size.isValid())
        if (const QImage::Format pixels = reader.imageFormat();
            pixels == QImage::Format_RGB32 || pixels == QImage::Format_ARGB32_Premultiplied)
            image = allocate(size, pixels);
    if (!reader.read(&image))
        return {QImage(), reader.errorString()};
    if (const QString base = name.baseName(); base.size() >= 3 && base.endsWith(QLatin1Char('x')) &&
                                              base.at(base.size() - 3) == QLatin1Char('@') &&
                                              base.at(base.size() - 2) >= QLatin1Char('2') &&
                                              base.at(base.size() - 2) <= QLatin1Char('9'))
        image.setDevicePixelRatio(base.at(base.size() - 2).digitValue());
    image = pictureFromDecoded(std::move(image));
    messages.passOn();
    return {std::move(image), QString()};
}

QImage pictureFromDecoded(QImage image)
{
    if (!image.hasAlphaChannel())
        return std::move(image).convertToFormat(QImage::Format_RGB32);
    // Converted in place where the image is its pixels' only holder and the toolkit can.
    if (image.depth() == 64)
        image = std::move(image).convertToFormat(QImage::Format_ARGB32);
    image = std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A picture that has an alpha channel but no pixel that is not opaque (as many an exported
    // PNG) is drawn as an opaque one, as the toolkit's pixmaps do: its window needs no alpha.
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        if (!std::all_of(row, row + image.width(), [](QRgb pixel) { return qAlpha(pixel) == 255; }))
            return image;
    }
    image.reinterpretAsFormat(QImage::Format_RGB32);
    return image;
}
