#include "render_FlacLength.h"

#include <FLAC/stream_decoder.h>

#include <memory>

namespace dara::plugins::zodaziz::render
{

namespace
{
    struct Count
    {
        juce::int64 frames = 0;
        bool broken = false;
    };

    FLAC__StreamDecoderWriteStatus countFrames (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* data)
    {
        static_cast<Count*> (data)->frames += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    void noteError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
    {
        static_cast<Count*> (data)->broken = true;
    }
}

juce::int64 decodableFlacFrames (const juce::File& file)
{
    std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder (FLAC__stream_decoder_new(),
                                                                                          &FLAC__stream_decoder_delete);
    if (decoder == nullptr)
        return -1;

    Count count;
    // MD5 checking would only say that something differs, not how much of the file is sound.
    FLAC__stream_decoder_set_md5_checking (decoder.get(), false);
    if (FLAC__stream_decoder_init_file (decoder.get(), file.getFullPathName().toRawUTF8(), countFrames, nullptr, noteError, &count)
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return -1;

    // A damaged frame makes the decoder search for the next one; frames after a cut never come.
    const bool decoded = FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    FLAC__stream_decoder_finish (decoder.get());
    if (! decoded && count.frames == 0)
        return -1;
    return count.frames;
}

} // namespace dara::plugins::zodaziz::render
