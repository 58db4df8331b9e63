// Audio-input list mode: one "audio-inputs" event with the input devices.

#include "tamsel/overlays/audio_input_devices.h"
#include "tamsel/capture/modes.h"

namespace tamsel {

void runListAudioInputs(const ListAudioInputsMode&, NDJSONEmitter& emitter) {
  emitter.emit(common::Json{{"type", "audio-inputs"}, {"devices", listAudioInputDevices()}});
}

}  // namespace tamsel
