// Bytes off the wire: the frame reader cuts frames out of them, and every
// frame that passes the check becomes a reply object of its code. Also every
// reply class parses the input as its payload.

#include "bus/BusFrame.h"
#include "commands/DeviceCmdUnit.h"

#include <cstddef>
#include <cstdint>

using namespace kpl27;

namespace {
// A line that has delivered everything it will: waiting advances the clock
// instead of sleeping, so the reader's 50 ms and window rules run instantly.
class BufferSource : public IByteSource {
public:
    BufferSource(const uint8_t *d, size_t n) : data(d), size(n) {}
    bool CharReady() override { return pos < size; }
    quint8 ReadChar() override { return data[pos++]; }
    bool WaitChar(int ms) override
    {
        if (pos < size)
            return true;
        SetTickOffset(TickOffset() + quint32(ms));
        return false;
    }

private:
    const uint8_t *data;
    size_t size;
    size_t pos = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    BufferSource src(data, size);
    for (int frames = 0; frames < 64 && src.CharReady(); ++frames) {
        try {
            const TReadFrameResult r = ReadFrame(src, 50, 500);
            if (r.Frame.isEmpty())
                break;
            if (CheckFrame(r.Frame))
                (void)ParseReplyFrame(r.Frame);
        } catch (const EConvertError &) {
            // an undecodable length: the thread abandons its cycle
        }
    }
    const QByteArray payload(reinterpret_cast<const char *>(data), qsizetype(std::min<size_t>(size, 300)));
    for (const auto &entry : DeviceCmdManager().Entries()) {
        if (!entry.Key.startsWith('R'))
            continue;
        auto cmd = entry.CmdClass->Create();
        cmd->SetCmdData(payload);
        try {
            cmd->DoParse();
        } catch (const std::exception &) {
        }
    }
    return 0;
}
