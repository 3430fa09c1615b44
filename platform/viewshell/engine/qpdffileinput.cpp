/*
 * Gives qpdf random access to a file through one 64 KiB block held in memory. Reading and line
 * scanning work from a logical position and ask Window for the bytes there, which refills the
 * block when the position lies outside it. Seeking and stepping back only change that position, so
 * they cost no file access. The position, the block and the file handle are shared state without a
 * lock, so one object must not be used from two threads at once.
 */
#include "qpdffileinput.h"

#include <QtCore/QFile>

#include <qpdf/InputSource.hh>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace viewshell {

namespace {

class WindowedFileInput : public InputSource
{
public:
    explicit WindowedFileInput(const QString &path)
        : m_File(path)
        , m_Name(QFile::encodeName(path).toStdString())
        , m_Window(WindowSize)
    {
        // Unbuffered because the window already does the buffering; a QFile buffer would copy the
        // data twice.
        if (!m_File.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw std::runtime_error(
                m_Name + ": cannot open: " + m_File.errorString().toLocal8Bit().toStdString());
    }

    // Returns the offset of the first line-end character, or of the end of the file when there is
    // none, and leaves the position after the whole run of line ends. For "ab", CR, LF, LF, "cd"
    // read from 0 it returns 2 and stops at 5.
    qpdf_offset_t findAndSkipNextEOL() override
    {
        qpdf_offset_t result = -1;
        while (result < 0) {
            const char *data = nullptr;
            const size_t length = Window(m_Position, &data);
            if (length == 0) {
                result = m_Position;
                break;
            }
            const char *end = data + length;
            const char *eol
                = std::find_if(data, end, [](char c) { return c == '\r' || c == '\n'; });
            // Moves to the line end, or past this window when it holds none, in which case the
            // next round loads the following bytes.
            m_Position += eol - data;
            if (eol != end)
                result = m_Position;
        }
        // Past the line end and any blank lines after it, as qpdf's own input does.
        for (;;) {
            // Asked for again at each byte, as a run of line ends may cross the edge of the
            // window.
            const char *data = nullptr;
            const size_t length = Window(m_Position, &data);
            if (length == 0 || (data[0] != '\r' && data[0] != '\n'))
                break;
            ++m_Position;
        }
        last_offset = m_Position;
        return result;
    }

    std::string const &getName() const override { return m_Name; }

    qpdf_offset_t tell() override { return m_Position; }

    // Any `whence` other than SEEK_CUR and SEEK_END counts from the start. A position past the end
    // is accepted, and reads there return 0.
    void seek(qpdf_offset_t offset, int whence) override
    {
        qpdf_offset_t base = 0;
        if (whence == SEEK_CUR)
            base = m_Position;
        else if (whence == SEEK_END)
            base = m_File.size();
        if (base + offset < 0)
            throw std::runtime_error(m_Name + ": seek before the start of the file");
        m_Position = base + offset;
    }

    void rewind() override { m_Position = 0; }

    size_t read(char *buffer, size_t length) override
    {
        // qpdf's base class keeps last_offset as the place where the latest read began, so it is
        // set before the position moves.
        last_offset = m_Position;
        size_t done = 0;
        while (done < length) {
            const size_t wanted = length - done;
            // Bytes already in the window are used first. With 1000 of them left, a read of 100000
            // copies those, then fetches the other 99000 directly, as that is still at least
            // 65536.
            if (wanted >= WindowSize && !InWindow(m_Position)) {
                // A stream's data: no use keeping it in the window.
                if (!m_File.seek(m_Position))
                    throw ReadError();
                const qint64 got = m_File.read(buffer + done, qint64(wanted));
                if (got < 0)
                    throw ReadError();
                if (got == 0)
                    break;
                done += size_t(got);
                m_Position += got;
                continue;
            }
            const char *data = nullptr;
            const size_t available = Window(m_Position, &data);
            if (available == 0)
                break;
            const size_t taken = std::min(available, wanted);
            std::memcpy(buffer + done, data, taken);
            done += taken;
            m_Position += qpdf_offset_t(taken);
        }
        // Less than `length` only when the file ended first.
        return done;
    }

    // The character can be ignored: the file is unchanged, so stepping back one byte makes the
    // next read return it again.
    void unreadCh(char) override
    {
        if (m_Position > 0)
            --m_Position;
    }

private:
    static constexpr size_t WindowSize = 64 * 1024;
    static constexpr qpdf_offset_t Alignment = 4096;

    std::runtime_error ReadError() const
    {
        return std::runtime_error(
            m_Name + ": read error: " + m_File.errorString().toLocal8Bit().toStdString());
    }

    // False for every position while the length is 0, which forces the first load.
    bool InWindow(qpdf_offset_t position) const
    {
        return position >= m_WindowStart && position < m_WindowStart + m_WindowLength;
    }

    // The bytes of the file from `position` on that the window holds, read in when needed;
    // 0 at the end of the file.
    size_t Window(qpdf_offset_t position, const char **data)
    {
        if (!InWindow(position)) {
            // Aligned a little before the position: the parser often steps back a few bytes.
            const qpdf_offset_t start = position - position % Alignment;
            // For position 10000 the block starts at 8192 and reaches up to 73728, leaving 63728
            // bytes from the position on.
            if (!m_File.seek(start))
                throw ReadError();
            const qint64 got = m_File.read(m_Window.data(), qint64(m_Window.size()));
            if (got < 0)
                throw ReadError();
            m_WindowStart = start;
            m_WindowLength = got;
            // Still outside after loading means the position is at or beyond the end of the file.
            if (!InWindow(position))
                return 0;
        }
        *data = m_Window.data() + (position - m_WindowStart);
        return size_t(m_WindowStart + m_WindowLength - position);
    }

    QFile m_File;
    std::string m_Name;
    std::vector<char> m_Window;
    qpdf_offset_t m_WindowStart = 0;
    // Valid bytes in m_Window, fewer than its size when the block reaches the end of the file.
    qpdf_offset_t m_WindowLength = 0;
    // Where the next read starts; independent of the file handle's own offset, which is set before
    // each file read.
    qpdf_offset_t m_Position = 0;
};

} // namespace

std::shared_ptr<InputSource> OpenQpdfFileInput(const QString &path)
{
    return std::make_shared<WindowedFileInput>(path);
}

} // namespace viewshell
