// The library's software mixer, as a sound output drives it. libmikmod
// exports these calls but installs their declarations only in its private
// header, so they are declared here with the library's own signatures.
//
// An output built on them fills its MDRIVER record with the VC_ calls below
// and adds its own presence test, Init (VC_Init and the device), Exit,
// Reset, Update (VC_WriteBytes into the device's free space), PlayStart and
// PlayStop. software_output() makes such a record. Both hosts build their
// outputs on it: the window host's PulseAudio and ALSA outputs, the headless
// host's capture output.
#pragma once

#include <mikmod.h>

extern "C" {
int VC_Init(void);
void VC_Exit(void);
int VC_SetNumVoices(void);
ULONG VC_SampleSpace(int);
ULONG VC_SampleLength(int, SAMPLE*);
int VC_PlayStart(void);
void VC_PlayStop(void);
SWORD VC_SampleLoad(struct SAMPLOAD*, int);
void VC_SampleUnload(SWORD);
ULONG VC_WriteBytes(SBYTE*, ULONG);
ULONG VC_SilenceBytes(SBYTE*, ULONG);
void VC_VoiceSetVolume(UBYTE, UWORD);
UWORD VC_VoiceGetVolume(UBYTE);
void VC_VoiceSetFrequency(UBYTE, ULONG);
ULONG VC_VoiceGetFrequency(UBYTE);
void VC_VoiceSetPanning(UBYTE, ULONG);
ULONG VC_VoiceGetPanning(UBYTE);
void VC_VoicePlay(UBYTE, SWORD, ULONG, ULONG, ULONG, ULONG, UWORD);
void VC_VoiceStop(UBYTE);
BOOL VC_VoiceStopped(UBYTE);
SLONG VC_VoiceGetPosition(UBYTE);
ULONG VC_VoiceRealVolume(UBYTE);
}

namespace host::sound {

// The bytes of server or device buffer the outputs ask for: 2500 sample
// frames of 16-bit stereo, about 56.7 ms at 44100 Hz. One update per frame
// (14.3 ms) keeps it topped up with room to spare.
constexpr unsigned buffer_bytes = 10000;

// An MDRIVER record on the software mixer with the given device calls.
constexpr MDRIVER software_output(const char* name, const char* alias, BOOL (*is_present)(), int (*init)(),
                                  void (*exit)(), int (*reset)(), int (*play_start)(), void (*play_stop)(),
                                  void (*update)()) {
  return MDRIVER{.next = nullptr,
                 .Name = name,
                 .Version = "Trilldax 1.0",
                 .HardVoiceLimit = 0,
                 .SoftVoiceLimit = 255,
                 .Alias = alias,
                 .CmdLineHelp = nullptr,
                 .CommandLine = nullptr,
                 .IsPresent = is_present,
                 .SampleLoad = VC_SampleLoad,
                 .SampleUnload = VC_SampleUnload,
                 .FreeSampleSpace = VC_SampleSpace,
                 .RealSampleLength = VC_SampleLength,
                 .Init = init,
                 .Exit = exit,
                 .Reset = reset,
                 .SetNumVoices = VC_SetNumVoices,
                 .PlayStart = play_start,
                 .PlayStop = play_stop,
                 .Update = update,
                 .Pause = nullptr,
                 .VoiceSetVolume = VC_VoiceSetVolume,
                 .VoiceGetVolume = VC_VoiceGetVolume,
                 .VoiceSetFrequency = VC_VoiceSetFrequency,
                 .VoiceGetFrequency = VC_VoiceGetFrequency,
                 .VoiceSetPanning = VC_VoiceSetPanning,
                 .VoiceGetPanning = VC_VoiceGetPanning,
                 .VoicePlay = VC_VoicePlay,
                 .VoiceStop = VC_VoiceStop,
                 .VoiceStopped = VC_VoiceStopped,
                 .VoiceGetPosition = VC_VoiceGetPosition,
                 .VoiceRealVolume = VC_VoiceRealVolume};
}

// Init for an output that takes one format only: 16-bit stereo at rate,
// whatever the show asked for, as a device that can do no other.
inline int init_16bit_stereo(unsigned rate) {
  md_mixfreq = static_cast<UWORD>(rate);
  md_mode = static_cast<UWORD>((md_mode | DMODE_16BITS | DMODE_STEREO) & ~DMODE_FLOAT);
  return VC_Init();
}

// The bytes of one sample frame in the mixer's current md_mode.
inline unsigned frame_bytes() {
  const unsigned width = (md_mode & DMODE_FLOAT) ? 4 : (md_mode & DMODE_16BITS) ? 2 : 1;
  return width * ((md_mode & DMODE_STEREO) ? 2 : 1);
}

}  // namespace host::sound
