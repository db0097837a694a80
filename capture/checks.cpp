/*
 * Decides whether a capture request can be carried out, and turns it into a plan. check_request
 * copies the request into the plan and works on that copy: names and formats first, then the
 * resolved output files, memory, folders and disk space. Each step either passes or gives one
 * refusal line, and the first refusal ends the checks. The order matters, because size_lanes and
 * check_space rely on the video format and file names that earlier steps wrote into the plan.
 * Folders come near the end, so only refusals from there on have anything to undo.
 */
#include "capture/checks.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

#include "capture/clip.h"
#include "capture/frame_files.h"
#include "capture/memory.h"
#include "capture/output_file.h"
#include "capture/wav_file.h"
#include "host/headless/capture_sound.h"
#include "portable/files.h"
#include "portable/paths.h"
#include "portable/process.h"

namespace capture {

namespace {

namespace fs = std::filesystem;

// The memory the capture takes beside its picture encoders: itself (the
// show, its buffers) and its sound encoder.
constexpr std::uint64_t own_memory = 64u << 20;
constexpr std::uint64_t sound_encoder_memory = 64u << 20;
// Caps p.lanes however much memory and however many cores there are.
constexpr unsigned most_lanes = 64;
// Files are counted in whole blocks of this size, the common one.
constexpr std::uint64_t block_bytes = 4096;

refusal refuse(std::string line) { return {status_refused, std::move(line)}; }

// The thresholds are binary but the figures printed are decimal: 64u << 20 bytes reads "67 MB",
// 1ull << 30 reads "1.1 GB" and 10ull << 30 reads "11 GB".
std::string megabytes(std::uint64_t bytes) {
  char text[48];
  if (bytes >= (10ull << 40))
    std::snprintf(text, sizeof text, "%.0f TB", static_cast<double>(bytes) / 1e12);
  else if (bytes >= (10ull << 30))
    std::snprintf(text, sizeof text, "%.0f GB", static_cast<double>(bytes) / 1e9);
  else if (bytes >= (1ull << 30))
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
  else
    std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// Rounds up: 1 and 4096 both give 4096, 4097 gives 8192, and 0 stays 0.
std::uint64_t in_blocks(std::uint64_t bytes) { return (bytes + block_bytes - 1) / block_bytes * block_bytes; }

// A file output: its option and the file it stands for.
struct named {
  const char* option;
  // The name as it was asked for, kept for the refusal lines and to recognise "-".
  std::string given;
  // Points at the string inside the plan's request, so writing through it changes the plan, and
  // copies of this struct share it.
  std::string* target;
};

// Whether two names stand for one file: the same file where it exists (a
// hard link, a link to it), else the same place once every link above it is
// followed.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  const fs::path named_a = portable::path_of(a), named_b = portable::path_of(b);
  if (fs::exists(named_a, ec) && fs::exists(named_b, ec)) return fs::equivalent(named_a, named_b, ec);
  // weakly_canonical follows links in the part of the path that exists and only normalises the
  // rest, so it also works for an output that is not there yet.
  const fs::path pa = fs::weakly_canonical(fs::absolute(named_a, ec), ec);
  const fs::path pb = fs::weakly_canonical(fs::absolute(named_b, ec), ec);
  return pa == pb;
}

// The space the outputs need on each file system, and what it has free.
struct needs {
  std::uint64_t bytes = 0;
  std::string folder;  // one of the folders on it, for the line
  // One entry per output, such as "the WAV 12 MB", joined for the refusal line.
  std::vector<std::string> parts;
};

// The folder, or the nearest one above it that exists (a frame folder is
// made after the checks).
std::string existing(const std::string& folder) {
  std::error_code ec;
  // Made absolute first, so that a relative name has parents to climb through; the climb ends at
  // the root, which is its own parent.
  fs::path at = fs::absolute(portable::path_of(folder), ec);
  while (!fs::exists(at, ec) && at.has_parent_path() && at.parent_path() != at) at = at.parent_path();
  return portable::text_of(at);
}

void count_space(std::map<std::string, needs>& by_system, const std::string& name, std::uint64_t bytes,
                 const std::string& what) {
  const std::string folder = existing(name);
  const std::string system = portable::file_system_of(folder);
  // Outputs on one file system share an entry, so their needs add up against the same free space.
  // Where the system cannot be named, the folder itself is the key.
  needs& n = by_system[system.empty() ? folder : system];
  if (n.folder.empty()) n.folder = folder;
  n.bytes += bytes;
  n.parts.push_back(what + " " + megabytes(bytes));
}

// Sums first and compares afterwards, since outputs that fit singly may not fit together: 3 GB of
// video and 2 GB of raw frames on one disk with 4 GB free are refused.
std::optional<refusal> check_space(const plan& p) {
  const request& r = p.req;
  const std::uint64_t frames = r.frames - r.from;
  std::map<std::string, needs> by_system;
  // Rounded per frame, before multiplying, so that each frame carries its own slack.
  if (!r.raw.empty()) count_space(by_system, r.raw, frames * in_blocks(raw_bytes), "raw frames");
  std::error_code ec;
  const fs::file_status wav = fs::status(portable::path_of(r.wav), ec);
  // Standard output, or an existing target that is no regular file, such as a pipe or a device,
  // takes no room and is left out of the sum.
  const bool wav_straight = r.wav == "-" || (fs::exists(wav) && !fs::is_regular_file(wav));
  if (!r.wav.empty() && !wav_straight) {
    const std::uint64_t samples = capture_sound::sound_frames_for(r.frames) - capture_sound::sound_frames_for(r.from);
    count_space(by_system, folder_of(r.wav), in_blocks(44 + samples * capture_sound::frame_bytes), "the WAV");
  }
  // Encoded sizes are estimates, so there is a margin: an expected 100 MB counts as 200 MB for the
  // video and 150 MB for the clip.
  if (!r.video.empty())
    count_space(by_system, folder_of(r.video), 2 * video_bytes_expected(r.video_format, frames), "the video");
  if (!r.clip.empty())
    count_space(by_system, folder_of(r.clip), clip_bytes_expected(clip_kind_of(r.clip), frames) * 3 / 2, "the clip");
  for (const auto& [system, n] : by_system) {
    // A file system whose space cannot be read is passed over, not refused; the call clears ec
    // when it succeeds.
    const fs::space_info space = fs::space(portable::path_of(n.folder), ec);
    if (ec) continue;
    if (n.bytes <= space.available) continue;
    std::string parts;
    for (const auto& part : n.parts) parts += (parts.empty() ? "" : ", ") + part;
    return refuse("the outputs need about " + megabytes(n.bytes) + " on the file system of " + n.folder + " (" +
                  parts + ") and " + megabytes(space.available) + " is free there");
  }
  return std::nullopt;
}

// Sets p.lanes for a video; with only a clip it just checks that the encoder fits. For example,
// 4,000,000,000 bytes free leave 3,600,000,000 usable; less 134,217,728 beside the lanes, at
// 500,000,000 a lane, 6 fit, and 4 usable cores bring that down to 4.
std::optional<refusal> size_lanes(plan& p) {
  const free_memory free = find_free_memory();
  // A tenth kept back for what the model does not see.
  const std::uint64_t usable = free.bytes == std::numeric_limits<std::uint64_t>::max() ? free.bytes
                                                                                       : free.bytes / 10 * 9;
  std::uint64_t beside = own_memory;
  if (!p.req.video.empty()) beside += sound_encoder_memory;
  if (!p.req.clip.empty()) beside += clip_memory();
  const std::uint64_t lane = p.req.video.empty() ? 0 : lane_memory(p.req.video_format);
  // Past this test usable - beside holds at least one lane, so the subtraction below cannot wrap
  // and fit is at least 1.
  if (usable < beside + lane) {
    std::string what = p.req.video.empty() ? "the clip's encoder needs about " + megabytes(beside)
                                           : "a video of " + std::to_string(p.req.video_format.width) + "x" +
                                                 std::to_string(p.req.video_format.height) + " needs about " +
                                                 megabytes(lane) + " of memory for one encoder and " +
                                                 megabytes(beside) + " beside it";
    return refuse(what + "; " + megabytes(free.bytes) + " is " + free.bound);
  }
  // Must stay ahead of the division: without a video, lane is 0.
  if (p.req.video.empty()) return std::nullopt;
  const std::uint64_t fit = (usable - beside) / lane;
  p.lanes = static_cast<unsigned>(std::min<std::uint64_t>({fit, portable::usable_cores(), most_lanes}));
  return std::nullopt;
}

}  // namespace

// An empty result means the request is accepted. After a refusal p may be partly filled and is no
// finished plan.
std::optional<refusal> check_request(const request& req, plan& p) {
  p.req = req;
  request& r = p.req;
  // Each name as the system would take it.
  for (const auto& [option, name] : {std::pair{"--raw", r.raw}, {"--png", r.png}, {"--wav", r.wav},
                                     {"--video", r.video}, {"--clip", r.clip}, {"--dump-assets", r.dump_assets}})
    if (!name.empty() && name != "-")
      if (const std::string why = portable::refused_name(name); !why.empty())
        return refuse(std::string(option) + " " + name + ": " + why);
  if (r.wav == "-" && (r.raw == "-" || r.png == "-" || r.video == "-" || r.clip == "-"))
    return refuse("only --wav can go to standard output (-)");

  if (!r.video.empty()) {
    const video_kind kind = video_kind_of(r.video);
    if (kind == video_kind::unknown)
      return refuse("--video " + r.video +
                    ": give the file a name ending in .mp4, .m4v or .mov (H.264 and AAC), or .mkv (a lossless master)");
    // Stored in the plan because lane_memory and video_bytes_expected are given this format later.
    r.video_format.lossless = kind == video_kind::lossless;
    if (r.video_format.lossless && !whole_blocks(r.video_format))
      return refuse("--video " + r.video + ": a lossless master is stored in whole blocks: give --video-size W x H "
                    "with W a multiple of 320 and H of 200");
    if (r.video_format.lossless && r.video_format.full_chroma)
      return refuse("--video-chroma is the chroma of an H.264 video: a lossless master keeps every pixel's colour");
  }
  if (!r.clip.empty() && clip_kind_of(r.clip) == clip_kind::unknown)
    return refuse("--clip " + r.clip + ": give the file a name ending in .webp (animated WebP) or .apng (APNG)");
  if (!r.video.empty() || !r.clip.empty())
    if (const std::string why = check_ffmpeg(); !why.empty())
      return refuse((!r.video.empty() ? "--video " : "--clip ") + why);

  // The files, then no file named twice, then the folders (made last).
  std::vector<named> files;
  if (!r.video.empty()) files.push_back({"--video", r.video, &r.video});
  if (!r.clip.empty()) files.push_back({"--clip", r.clip, &r.clip});
  if (!r.wav.empty()) files.push_back({"--wav", r.wav, &r.wav});
  // The resolved target replaces the name in the plan, while given keeps the original spelling for
  // messages. A "-" stays as it is.
  for (named& f : files) {
    if (f.given == "-") continue;
    const std::string target = output_target(f.given);
    const bool others_ok = std::string(f.option) == "--wav";
    if (auto e = check_output_file(target, others_ok); !e.empty()) return refuse(std::string(f.option) + " " + f.given + ": " + e);
    *f.target = target;
  }
  std::vector<named> all = files;
  if (!r.raw.empty()) all.push_back({"--raw", r.raw, &r.raw});
  if (!r.png.empty()) all.push_back({"--png", r.png, &r.png});
  if (!r.dump_assets.empty()) all.push_back({"--dump-assets", r.dump_assets, &r.dump_assets});
  // Each file is compared with the files after it and with the folders, but folders are not
  // compared with each other. With all six outputs given that makes 5 + 4 + 3 = 12 pairs.
  for (std::size_t i = 0; i < files.size(); ++i)
    for (std::size_t j = i + 1; j < all.size(); ++j)
      if (files[i].given != "-" && all[j].given != "-" && same_file(*files[i].target, *all[j].target))
        return refuse(std::string(files[i].option) + " " + files[i].given + " and " + all[j].option + " " +
                      all[j].given + " name the same file: give each output a name of its own");

  // With no frames to capture, the length, memory and space checks are all skipped.
  if (!r.wav.empty() && r.frames > 0 &&
      !wav_fits(capture_sound::sound_frames_for(r.frames) - capture_sound::sound_frames_for(r.from)))
    return refuse("the capture is too long for a WAV file's 4 GiB (about 6.7 hours of sound)");
  if (r.frames > 0 && (!r.video.empty() || !r.clip.empty()))
    if (auto refused = size_lanes(p)) return refused;

  // The folders, made where missing, and taken away again when the space
  // for what they would hold is not there.
  std::vector<std::string> made;
  // fs::remove takes away only an empty folder, so one that has gained contents stays; errors are
  // ignored because a refusal is already on its way.
  const auto unmake = [&] {
    std::error_code ignored;
    for (const auto& dir : made) fs::remove(portable::path_of(dir), ignored);
  };
  for (const auto& [option, dir] : {std::pair{"--raw", &r.raw}, {"--png", &r.png}, {"--dump-assets", &r.dump_assets}})
    if (!dir->empty()) {
      bool new_folder = false;
      if (auto e = prepare_output_folder(*dir, new_folder); !e.empty()) {
        unmake();
        return refuse(std::string(option) + " " + *dir + ": " + e);
      }
      // Only folders made by this call are listed, so unmake leaves alone those that were there
      // before.
      if (new_folder) made.push_back(*dir);
    }
  if (r.frames > 0)
    if (auto refused = check_space(p)) {
      unmake();
      return refused;
    }
  return std::nullopt;
}

}  // namespace capture
