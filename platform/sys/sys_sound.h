// Event sounds, in place of the system's sound scheme: the desktop's sound
// theme (freedesktop sound naming) played through libcanberra, opened when
// the first sound plays; without it no sound plays.
#pragma once

#include <cstdint>

#include "platform/rtl/rtl_string.h"

namespace platform::sys {

using platform::rtl::String;
using platform::rtl::StringView;

constexpr uint32_t SND_ASYNC = 0x0001;
constexpr uint32_t SND_NODEFAULT = 0x0002;
constexpr uint32_t SND_ALIAS = 0x00010000;
constexpr uint32_t SND_SYSTEM = 0x00200000;

// The sound theme's name of an event alias: "MenuPopup" is "menu-popup".
String SoundEventId(StringView alias);

// Whether a sound theme below the XDG data folders ($XDG_DATA_HOME, then
// $XDG_DATA_DIRS) has a file for the event: what "the user's scheme has a
// sound for it" means on this desktop.
bool SoundEventIsSet(StringView alias);

// Plays the event sound of an alias (SND_ALIAS). With SND_NODEFAULT nothing
// plays when no theme has the event. Playing is always asynchronous; false
// when nothing could be played (no sound, no audio device).
bool PlaySoundW(StringView alias, uint32_t flags);

// Tests only: the sound library is opened from `fileName` on the next
// sound (libcanberra's soname by default). Not while sounds play.
void SetSoundLibraryForTesting(const char* fileName);

}  // namespace platform::sys
