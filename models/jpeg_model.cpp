// jpegModel: the JPEG stream parser followed, on the bits it reaches, by the JPEG prediction step.
// Both keep their state for the whole run; the prediction objects are made at the first scan.
#include "models/jpeg_model.h"

#include <memory>

#include "models/jpeg_context_model.h"
#include "models/jpeg_parser.h"

int32_t jpegModel(Mixer& m) {
    static std::unique_ptr<JpegParser> parser(new JpegParser);
    static std::unique_ptr<JpegContextModel> context;
    if (!parser->step()) return parser->active();
    if (!context) context.reset(new JpegContextModel);
    if (!context->predict(*parser, m)) {
        parser->stop();
        return parser->active();
    }
    return 1;
}
