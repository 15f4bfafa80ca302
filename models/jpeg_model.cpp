// JpegModel: the JPEG stream parser followed, on the bits it reaches, by the JPEG prediction step.
// Both keep their state for the whole run; the prediction objects are made at the first scan.
#include "models/jpeg_model.h"

int32_t JpegModel::mixStep(MixerInputs& m) {
    bit_.mode = JpegBit::None;
    if (!parser.step()) return parser.active();
    if (!context) context.reset(new JpegContextModel(cs, deferMixing_ ? &bit_ : nullptr));
    if (!context->predict(parser, m)) {
        parser.stop();
        return parser.active();
    }
    return 1;
}
