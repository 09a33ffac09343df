/*
 * Checks what is reported about media files: formatted facts, tracks, durations and hardware
 * encoder support. Plain tests feed hand-written ffprobe documents, banner lines and encoder lists
 * straight to the parsing functions. Fixture tests send commands that start real programs or small
 * scripts, chosen through PATH or a folder under the data directory, and some scripts log their
 * arguments so that starts can be counted and their order compared. The probe cache is tested both
 * through the commands and directly with two threads. The last test covers the number and text
 * helpers.
 */
#include "core/media/duration_probe.h"
#include "base/text/utf8.h"
#include "core/media/hw_encoders.h"
#include "core/media/media_info.h"
#include "core/media/probe_answers.h"
#include "base/text/text_forms.h"
#include "platform/secure_random.h"
#include "platform/process/program_search.h"
#include "platform/process/run_to_completion.h"
#include "media_test_support.h"
#include "commands/surface/command_call.h"

#include <atomic>
#include <fstream>
#include <thread>

using namespace tavro;
using namespace tavro::mediatest;

namespace {

// An ffprobe document with one video stream (and optionally audio) and the given format members.
std::string document(const std::string& video, const std::string& format, const std::string& audio = "") {
  // The video and audio texts are appended after a first member, so they must start with a comma;
  // the format text fills an empty object and must not. An empty audio text means no audio stream
  // at all, which differs from an audio stream with an empty codec name.
  std::string streams = "{\"codec_type\":\"video\"" + video + "}";
  if (!audio.empty()) streams += ",{\"codec_type\":\"audio\"" + audio + "}";
  return "{\"streams\":[" + streams + "],\"format\":{" + format + "}}";
}

}  // namespace

// Each row varies one part of the document and reads one text field through a member pointer.
// Names are upper-cased, and a blank one becomes UNKNOWN; the audio codec is None only when there
// is no audio stream.
TEST(MediaFacts, FormatsEachFieldByItsRules) {
  using media::MediaInfo;
  struct Case {
    std::string doc;
    std::string MediaInfo::*field;
    std::string expected;
  };
  // Frame rates are fractions: 30000/1001 is 29.97, while a zero denominator or a text without a
  // slash gives 0. Durations drop the fraction and floor at zero: 3725.5 s is 1 h, 2 min and 5 s.
  // Hours may outgrow two digits, as 360000 / 3600 = 100 shows.
  const std::string v = ",\"codec_name\":\"h264\",\"width\":1920,\"height\":1080";
  // Both unit changes lie strictly above the limit: 1000000 bit/s is still 1000 kbps and
  // 1073741824 bytes are still 1024.00 MB, and one more switches the unit. Whole kbps round ties
  // to even, so 2.5 gives 2 and 3.5 gives 4. An unreadable bit rate is 0 kbps, an absent one
  // Unknown.
  Case cases[] = {
      {document(v + ",\"r_frame_rate\":\"30000/1001\"", ""), &MediaInfo::frame_rate, "29.97 fps"},
      {document(v + ",\"r_frame_rate\":\"0/0\"", ""), &MediaInfo::frame_rate, "0.00 fps"},
      {document(v + ",\"r_frame_rate\":\"25\"", ""), &MediaInfo::frame_rate, "0.00 fps"},
      {document(v, "\"duration\":\"3725.5\""), &MediaInfo::duration, "01:02:05"},
      {document(v, "\"duration\":\"360000\""), &MediaInfo::duration, "100:00:00"},
      {document(v, "\"duration\":\"-5\""), &MediaInfo::duration, "00:00:00"},
      {document(v, "\"bit_rate\":\"1000000\""), &MediaInfo::bitrate, "1000 kbps"},
      {document(v, "\"bit_rate\":\"1000001\""), &MediaInfo::bitrate, "1.00 Mbps"},
      {document(v, "\"bit_rate\":\"2500\""), &MediaInfo::bitrate, "2 kbps"},
      {document(v, "\"bit_rate\":\"3500\""), &MediaInfo::bitrate, "4 kbps"},
      {document(v, "\"bit_rate\":\"fast\""), &MediaInfo::bitrate, "0 kbps"},
      {document(v, ""), &MediaInfo::bitrate, "Unknown"},
      {document(v, "\"size\":\"1073741824\""), &MediaInfo::file_size, "1024.00 MB"},
      {document(v, "\"size\":\"1073741825\""), &MediaInfo::file_size, "1.00 GB"},
      {document(v, ""), &MediaInfo::file_size, "0.00 MB"},
      {document(v, "\"format_name\":\"mov,mp4,m4a,3gp,3g2,mj2\""), &MediaInfo::container, "MOV"},
      {document(v, "\"format_name\":\"matroska,webm\""), &MediaInfo::container, "MATROSKA"},
      {document(v, ""), &MediaInfo::container, "UNKNOWN"},
      {document(v, ""), &MediaInfo::codec, "H264"},
      {document(",\"codec_name\":\" \"", ""), &MediaInfo::codec, "UNKNOWN"},
      {document(",\"height\":1080", ""), &MediaInfo::resolution, "0x1080"},
      {document(v, ""), &MediaInfo::audio_codec, "None"},
      {document(v, "", ",\"codec_name\":\"\""), &MediaInfo::audio_codec, "UNKNOWN"},
      {document(v, "", ",\"codec_name\":\"aac\""), &MediaInfo::audio_codec, "AAC"},
  };
  for (const auto& c : cases) EXPECT_EQ(media::build_media_info(c.doc).*c.field, c.expected) << c.doc;

  // The raw part keeps names in lower case and the duration with its fraction, where the formatted
  // fields upper-case and truncate.
  auto raw = media::build_media_info(document(",\"codec_name\":\"\",\"pix_fmt\":\"yuv420p\"", "\"duration\":\"2.5\"")).raw;
  EXPECT_EQ(raw.codec_name, "unknown");
  EXPECT_EQ(raw.pixel_format, "yuv420p");
  EXPECT_EQ(raw.duration_seconds, 2.5);

  // The container is the format name the file's extension names; the first name otherwise.
  const std::string mov = document(v, "\"format_name\":\"mov,mp4,m4a,3gp,3g2,mj2\"");
  // m4v is not among the listed names, so the first one, MOV, is used. In "/clips.mp4/a" the dot
  // belongs to the folder; taking it for an extension would give MP4.
  const std::pair<std::string, std::string> containers[] = {
      {"/clips/a.mp4", "MP4"}, {"/clips/a.MOV", "MOV"}, {"/clips/a.m4v", "MOV"}, {"/clips.mp4/a", "MOV"}, {"", "MOV"},
  };
  for (const auto& [path, expected] : containers) EXPECT_EQ(media::build_media_info(mov, path).container, expected) << path;
  // The same format list gives MATROSKA in the table above, where no path is passed.
  EXPECT_EQ(media::build_media_info(document(v, "\"format_name\":\"matroska,webm\""), "x.webm").container, "WEBM");

  // Two video streams: the first is described.
  auto two = media::build_media_info(
      "{\"streams\":[{\"codec_type\":\"video\",\"codec_name\":\"vp9\"},{\"codec_type\":\"video\",\"codec_name\":\"h264\"}],"
      "\"format\":{}}");
  EXPECT_EQ(two.codec, "VP9");
}

TEST(MediaFacts, RejectsDocumentsWithoutVideoOrOfTheWrongShape) {
  // failure_of gives the message of the thrown failure, or "(no failure)" if the call returns.
  auto build = [](const std::string& doc) { return failure_of([&] { media::build_media_info(doc); }); };
  EXPECT_EQ(build("{\"streams\":[{\"codec_type\":\"audio\"}],\"format\":{}}"), "No video stream found");
  // The column is where reading stopped: this document is 13 characters long, and a missing field
  // is noticed at the closing brace of its object.
  EXPECT_EQ(build("{\"format\":{}}"), "Failed to parse JSON: missing field `streams` at line 1 column 13");
  // Column 48 is the closing quote of "wide"; in the next document column 44 is the last character
  // of -1.
  EXPECT_EQ(build("{\"streams\":[{\"codec_type\":\"video\",\"width\":\"wide\"}],\"format\":{}}"),
            "Failed to parse JSON: invalid type: string \"wide\", expected u32 at line 1 column 48");
  EXPECT_EQ(build("{\"streams\":[{\"codec_type\":\"video\",\"width\":-1}],\"format\":{}}"),
            "Failed to parse JSON: invalid value: integer `-1`, expected u32 at line 1 column 44");
  EXPECT_EQ(build("{\"streams\":[{\"codec_name\":\"h264\"}],\"format\":{}}"),
            "Failed to parse JSON: missing field `codec_type` at line 1 column 33");
  // A stream without a codec name leaves it out; null in its place, or a key given twice, is refused.
  EXPECT_EQ(build("{\"streams\":[{\"codec_type\":\"video\",\"codec_name\":null}],\"format\":{}}"),
            "Failed to parse JSON: invalid type: null, expected a string at line 1 column 51");
  EXPECT_EQ(build("{\"streams\":[{\"codec_type\":\"video\"}],\"format\":{\"duration\":\"1\",\"duration\":\"2\"}}"),
            "Failed to parse JSON: duplicate field `duration` at line 1 column 73");
  // The two elements are the streams and the format, in that order. A null width is accepted,
  // unlike the null codec name above.
  EXPECT_EQ(build("[[{\"codec_type\":\"video\",\"width\":null}],{}]"), "(no failure)");  // the array form
  // Only the prefix is compared for a document that is cut off.
  EXPECT_EQ(build("{\"streams\":[").rfind("Failed to parse JSON: ", 0), 0u);
}

TEST(MediaFacts, WritesTheRecordWithItsKeyOrderAndNullForNonFiniteNumbers) {
  media::MediaInfo info = media::build_media_info(document(",\"codec_name\":\"h264\",\"width\":64,\"height\":36", ""));
  // JSON has no NaN, so the raw number must come out as null. The frameRate text was made before
  // this change and stays at 0.00 fps.
  info.raw.fps = std::nan("");
  EXPECT_EQ(media::write_media_info(info).dump(),
            "{\"resolution\":\"64x36\",\"frameRate\":\"0.00 fps\",\"duration\":\"00:00:00\",\"codec\":\"H264\","
            "\"bitrate\":\"Unknown\",\"audioCodec\":\"None\",\"fileSize\":\"0.00 MB\",\"container\":\"UNKNOWN\","
            "\"raw\":{\"width\":64,\"height\":36,\"fps\":null,\"duration_seconds\":0.0,\"codec_name\":\"h264\","
            "\"pixel_format\":\"\"}}");
}

class MediaFactsProbe : public MediaTest {};

TEST_F(MediaFactsProbe, ListsEveryAudioAndSubtitleTrackWithItsLanguage) {
  const std::string mkv = (dir() / "tracks.mkv").string();
  const std::string subs = (dir() / "s.srt").string();
  { std::ofstream(subs) << "1\n00:00:00,000 --> 00:00:00,500\nhi\n"; }
  // The second audio track is re-encoded to AC3 with two channels, so that the two tracks taken
  // from the same mono clip can be told apart by codec, channels, language and title.
  process::ChildCommand ffmpeg("ffmpeg");
  ffmpeg.args({"-v", "error", "-i", clip("av.mp4"), "-i", clip("av.mp4"), "-i", subs, "-map", "0:v", "-map", "0:a", "-map",
               "1:a", "-map", "2:s", "-c:v", "copy", "-c:a:0", "copy", "-c:a:1", "ac3", "-ac:a:1", "2", "-c:s", "srt",
               "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=jpn", "-metadata:s:a:1", "title=Commentary",
               "-metadata:s:s:0", "language=ger", mkv});
  ASSERT_TRUE(process::run_to_completion(std::move(ffmpeg)).status.success());
  Answer a = call("get_media_info", {{"filePath", mkv}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value["container"], "MATROSKA");
  // Audio and subtitle tracks are listed in stream order and the video stream is left out. A title
  // appears only on the track that has one, and the subtitle has no channels member.
  EXPECT_EQ(a.value["tracks"], Json::parse(R"([{"type":"audio","codec":"AAC","language":"eng","channels":1},
      {"type":"audio","codec":"AC3","language":"jpn","title":"Commentary","channels":2},
      {"type":"subtitle","codec":"SUBRIP","language":"ger"}])"));
}

TEST_F(MediaFactsProbe, DescribesARealClip) {
  Answer a = call("get_media_info", {{"filePath", clip("av.mp4")}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value["resolution"], "64x36");
  EXPECT_EQ(a.value["frameRate"], "30.00 fps");
  EXPECT_EQ(a.value["duration"], "00:00:01");
  EXPECT_EQ(a.value["codec"], "H264");
  EXPECT_EQ(a.value["audioCodec"], "AAC");
  // ffprobe's name list for this format starts with mov, so MP4 shows that the command passes the
  // file's path on to the container rule.
  EXPECT_EQ(a.value["container"], "MP4");
  EXPECT_EQ(a.value["tracks"], Json::parse(R"([{"type":"audio","codec":"AAC","channels":1}])"));
  EXPECT_EQ(a.value["raw"]["fps"], 30.0);
  EXPECT_EQ(a.value["raw"]["pixel_format"], "yuv420p");

  EXPECT_EQ(call("get_media_info", {{"filePath", clip("tone.m4a")}}).error(), "No video stream found");
  // The command answers with a general message, while the function called directly below names the
  // file in its failure.
  EXPECT_EQ(call("get_media_info", {{"filePath", (dir() / "nonexistent.mp4").string()}}).error(), "ffprobe command failed");
  EXPECT_EQ(failure_of([&] { media::run_ffprobe_json(&app.handle, "/nonexistent/clip.mp4"); }),
            "ffprobe failed for /nonexistent/clip.mp4");
  // The space after the colon is ffprobe's own layout: the function returns the document as text,
  // not parsed and written again.
  EXPECT_NE(media::run_ffprobe_json(&app.handle, clip("av.mp4")).find("\"codec_name\": \"h264\""), std::string::npos);
}

TEST_F(MediaFactsProbe, PathsReachFfprobeAsFilesOnly) {
  // A name that starts like an option is read as a file...
  fs::copy_file(clip("av.mp4"), dir() / "-show_versions.mp4");
  EXPECT_EQ(call("get_media_info", {{"filePath", (dir() / "-show_versions.mp4").string()}}).value["resolution"], "64x36");
  // ...and protocol prefixes never reach it: "concat:" would join the two existing clips.
  std::string joined = "concat:" + clip("av.mp4") + "|" + clip("av.mp4");
  EXPECT_EQ(call("get_media_info", {{"filePath", joined}}).error(), "Path must be absolute");
  std::string remote = "http://127.0.0.1:9/clip.mp4";
  EXPECT_EQ(call("get_media_info", {{"filePath", remote}}).error(), "Path must be absolute");
}

TEST_F(MediaFactsProbe, AMissingFfprobeIsReportedAsSuch) {
  const std::string av = clip("av.mp4");
  ::setenv("PATH", dir().c_str(), 1);
  // PATH now holds only the test's folder, where no program was put, so starting one fails. The
  // facts and encoder commands name the program and the system's reason; the duration command
  // gives its general answer.
  EXPECT_EQ(call("get_media_info", {{"filePath", av}}).error(),
            "Failed to execute ffprobe: No such file or directory");
  EXPECT_EQ(call("probe_media_duration_seconds", {{"filePath", av}}).error(), "could not probe media duration");
  EXPECT_EQ(call("detect_hw_encoding", Json::object()).error(), "Failed to run ffmpeg: No such file or directory");
}

// The page asks ffprobe's document of one file several times (its thumbnail, the task form's facts,
// the processing page's frame total): ffprobe starts once for the file as it is, and again once the
// file changed or another file took its name. A failed probe is not kept.
TEST_F(MediaFactsProbe, FfprobeStartsOncePerStateOfTheFile) {
  const fs::path bin = folder("bin"), log = dir() / "ffprobe-starts.log";
  const std::string path = std::getenv("PATH");
  // The real ffprobe is looked up before PATH changes and the script runs it by its full path; by
  // its bare name the script would find itself again.
  const auto ffprobe = process::find_program("ffprobe", path);
  ASSERT_TRUE(ffprobe);
  write_script(bin / "ffprobe", "echo \"$*\" >> '" + log.string() + "'\nexec '" + ffprobe->string() + "' \"$@\"\n");
  ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  const fs::path source = folder("Videos") / "clip.mp4";
  // Counts only the logged starts that name the source file, so a probe of any other file does not
  // disturb the numbers. A log not yet written counts as 0.
  auto starts = [&] {
    std::ifstream in(log);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(source.string()) != std::string::npos;
    return n;
  };
  auto resolution = [&] { return call("get_media_info", {{"filePath", source.string()}}).value["resolution"]; };

  fs::copy_file(clip("av.mp4"), source);
  // The thumbnail causes the one start, and both requests for facts after it reuse that document.
  ASSERT_TRUE(call("generate_thumbnail", {{"filePath", source.string()}}).ok);
  EXPECT_EQ(resolution(), "64x36");
  EXPECT_EQ(resolution(), "64x36");
  EXPECT_EQ(starts(), 1);

  // Written over with another clip: probed again, and that answer is kept in turn.
  fs::copy_file(clip("big.mp4"), source, fs::copy_options::overwrite_existing);
  EXPECT_EQ(resolution(), "128x72");
  EXPECT_EQ(resolution(), "128x72");
  EXPECT_EQ(starts(), 2);

  // Another file renamed into its place, with the same size and modification time.
  const fs::path other = source.parent_path() / "other.mp4";
  fs::copy_file(clip("av.mp4"), other);
  // The source is written over once more, which costs the third start at the next request.
  fs::copy_file(clip("av.mp4"), source, fs::copy_options::overwrite_existing);
  EXPECT_EQ(resolution(), "64x36");
  // Both files are copies of one clip, so their sizes match already, and this makes the times
  // match too. A cache that compared only size and time would keep the old answer and leave the
  // count at 3 instead of 4.
  fs::last_write_time(other, fs::last_write_time(source));
  fs::rename(other, source);
  EXPECT_EQ(resolution(), "64x36");
  EXPECT_EQ(starts(), 4);

  { std::ofstream(source, std::ios::trunc) << "not a video"; }
  EXPECT_EQ(call("get_media_info", {{"filePath", source.string()}}).error(), "ffprobe command failed");
  EXPECT_EQ(call("get_media_info", {{"filePath", source.string()}}).error(), "ffprobe command failed");
  // Each of the two failed requests started ffprobe: 4 + 2 = 6. A kept failure would give 5.
  EXPECT_EQ(starts(), 6);
}

// The page asks for a thumbnail and for media facts at once: the second caller waits for the
// probe the first one started. The first probe holds on until a second one starts (the fault) or
// for a while (the second caller is waiting).
TEST_F(MediaFactsProbe, CallersAskingAtOnceShareOneProbe) {
  const std::string file = (folder("Videos") / "clip.mp4").string();
  fs::copy_file(clip("av.mp4"), file);
  // A cache of the test's own, so nothing the application has probed can answer here.
  media::ProbeAnswers answers;
  std::atomic<int> runs{0};
  auto probe = [&]() -> std::optional<std::string> {
    // The first run lasts at most 40 x 10 ms and ends early once a second run starts. That leaves
    // the other caller time to arrive while the probe is still running.
    if (++runs == 1)
      for (int i = 0; i < 40 && runs == 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return "document";
  };
  std::optional<std::string> first, second;
  std::thread asking([&] { first = answers.answer(file, probe); });
  while (runs == 0) std::this_thread::yield();
  // The loop above has seen the first run begin, so this call finds a probe under way and not an
  // idle cache.
  second = answers.answer(file, probe);
  // The thread writes first, so it must be joined before that value is read.
  asking.join();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(first, "document");
  EXPECT_EQ(second, "document");

  // A run that failed is no answer for its waiters: each runs its own.
  const std::string other = (folder("Videos") / "other.mp4").string();
  // Another file is needed because the answer for the first one is kept and its probe would not
  // run again.
  fs::copy_file(clip("av.mp4"), other);
  runs = 0;
  auto failing = [&]() -> std::optional<std::string> {
    if (++runs == 1)
      for (int i = 0; i < 40 && runs == 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::nullopt;
  };
  std::thread failing_first([&] { first = answers.answer(other, failing); });
  while (runs == 0) std::this_thread::yield();
  second = answers.answer(other, failing);
  failing_first.join();
  // The second caller first waits for the failed run, then starts its own, which makes two.
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(first, std::nullopt);
  EXPECT_EQ(second, std::nullopt);
}

TEST(MediaDuration, ReadsProbeValuesAndBannerLines) {
  using media::duration_from_banner;
  using media::duration_from_probe_value;
  // The value may end in a newline but has to be a single positive number: zero, N/A and two lines
  // all count as unknown.
  EXPECT_EQ(duration_from_probe_value("3.000000\n"), 3.0);
  EXPECT_EQ(duration_from_probe_value("N/A\n"), std::nullopt);
  EXPECT_EQ(duration_from_probe_value("0.000000\n"), std::nullopt);
  EXPECT_EQ(duration_from_probe_value("1.0\n2.0\n"), std::nullopt);
  EXPECT_EQ(duration_from_probe_value(""), std::nullopt);

  // 1 x 60 + 23.45 = 83.45 seconds.
  EXPECT_EQ(duration_from_banner("  Duration: 00:01:23.45, start: 0.000000, bitrate: 1234 kb/s\r\n"), 83.45);
  // A line with N/A is passed over and the search goes on. Three fields with an unreadable one, as
  // below, end it without an answer, although a good line follows.
  EXPECT_EQ(duration_from_banner("Duration: N/A, start: 0\nDuration: 00:00:10.00, start: 0\n"), 10.0);
  EXPECT_EQ(duration_from_banner("Duration: 01:23.45, x\nDuration: 00:00:04.00\n"), 4.0);  // two fields: skipped
  EXPECT_EQ(duration_from_banner("Duration: 00:xx:01.00\nDuration: 00:00:04.00\n"), std::nullopt);  // stops at once
  EXPECT_EQ(duration_from_banner("Duration: 00:00:00.00\n"), std::nullopt);
}

class MediaDurationProbe : public MediaTest {};

TEST_F(MediaDurationProbe, AnswersFromTheFirstProbeThatKnows) {
  Answer a = call("probe_media_duration_seconds", {{"filePath", clip("av.mp4")}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_NEAR(a.value.get<double>(), 1.0, 0.05);
  // A blank path is refused as empty before any path check.
  EXPECT_EQ(call("probe_media_duration_seconds", {{"filePath", "   "}}).error(), "empty path");
  EXPECT_EQ(call("probe_media_duration_seconds", {{"filePath", (dir() / "nonexistent.mp4").string()}}).error(),
            "could not probe media duration");
}

TEST_F(MediaDurationProbe, TriesTheProbesInOrder) {
  // A stand-in ffprobe that records its arguments and knows only the first video stream's duration.
  fs::path t = data_dir() / "tavro" / "external" / "windows-x86" / "ffmpeg";
  fs::path calls = dir() / "calls.txt";
  write_script(t / "ffprobe", "echo \"$*\" >> '" + calls.string() + "'\n"
                              "case \"$*\" in *stream=duration*) echo 2.5 ;; *) echo N/A ;; esac\n");
  // With an ffmpeg that only fails, the duration can come from nowhere but ffprobe.
  write_script(t / "ffmpeg", "exit 1\n");
  // This file is never created; the script does not open it and looks only at its arguments.
  const std::string file = (dir() / "a.mp4").string();
  Answer a = call("probe_media_duration_seconds", {{"filePath", file}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value.get<double>(), 2.5);
  std::ifstream in(calls);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // The container's duration is asked first, then again with larger analysis limits, and last that
  // of the first video stream. The first two get N/A, so all three run. The file: prefix keeps
  // ffprobe from reading the path as an option or another protocol.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "-v error -show_entries format=duration -of default=noprint_wrappers=1:nokey=1 file:" + file,
                       "-v error -analyzeduration 100M -probesize 100M -show_entries format=duration -of "
                       "default=noprint_wrappers=1:nokey=1 file:" + file,
                       "-v error -select_streams v:0 -show_entries stream=duration -of "
                       "default=noprint_wrappers=1:nokey=1 file:" + file}));
}

class MediaEncoders : public MediaTest {};

TEST_F(MediaEncoders, AnswersFromTheEncoderListOfTheFfmpegFound) {
  // Debian's FFmpeg lists NVENC, QSV and V4L2 encoders for H.264 and HEVC, none for AV1.
  Answer real = call("detect_hw_encoding", Json::object());
  ASSERT_TRUE(real.ok) << real.value;
  EXPECT_EQ(real.value, (Json{{"h264", true}, {"h265", true}, {"av1", false}}));

  // A build that offers only AV1 on Quick Sync, and exits with an error after its list.
  fs::path t = data_dir() / "tavro" / "external" / "windows-x86" / "ffmpeg";
  // The list counts although the program exits with an error, and libx264, a software encoder,
  // does not make h264 true.
  write_script(t / "bin" / "ffmpeg",
               "echo 'Encoders:'\necho ' V....D libx264   libx264 H.264'\necho ' V....D av1_qsv   AV1 (Intel Quick Sync Video acceleration)'\nexit 1\n");
  EXPECT_EQ(call("detect_hw_encoding", Json::object()).value, (Json{{"h264", false}, {"h265", false}, {"av1", true}}));

  EXPECT_EQ(media::hw_encoding_from_list("libx264 libx265 libsvtav1"), (media::HwEncodingSupport{}));
  // One hardware encoder of any of these families is enough for its codec: AMF, VideoToolbox and
  // NVENC each set one flag here.
  EXPECT_EQ(media::hw_encoding_from_list("h264_amf hevc_videotoolbox av1_nvenc"),
            (media::HwEncodingSupport{true, true, true}));
  EXPECT_EQ(media::write_hw_encoding_support({true, false, true}).dump(), "{\"h264\":true,\"h265\":false,\"av1\":true}");
}

TEST(MediaText, NumberTexts) {
  // Exact ties go to the even digit, the same rounding the whole kbps values above show.
  EXPECT_EQ(text::fixed_decimals(2.5, 0), "2");
  EXPECT_EQ(text::fixed_decimals(3.5, 0), "4");
  EXPECT_EQ(text::fixed_decimals(0.0125, 3), "0.013");  // the binary value lies above the tie
  EXPECT_EQ(text::shortest_decimal(5), "5");
  EXPECT_EQ(text::shortest_decimal(7.5), "7.5");
  EXPECT_EQ(text::shortest_decimal(0.1), "0.1");
  EXPECT_EQ(text::shortest_decimal(0.0001), "0.0001");
  // Even large values are written out in full, without an exponent, although parse_decimal accepts
  // one.
  EXPECT_EQ(text::shortest_decimal(1e21), "1000000000000000000000");
  EXPECT_EQ(text::shortest_decimal(-2.25), "-2.25");
  EXPECT_EQ(text::parse_decimal("1e3"), 1000.0);
  EXPECT_EQ(text::parse_decimal(" 1"), std::nullopt);
  EXPECT_EQ(text::parse_decimal("."), std::nullopt);
  EXPECT_TRUE(std::isinf(*text::parse_decimal("-Infinity")));
  // A byte that cannot occur in UTF-8 becomes U+FFFD, whose encoding is EF BF BD. The literals are
  // split because b is a hex digit and would otherwise be read as part of the escape.
  EXPECT_EQ(text::lossy_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // C3 opens a two-byte sequence, so alone at the end it is an error; followed by A9 it is a whole
  // character.
  EXPECT_TRUE(text::utf8_error("a\xC3"));
  EXPECT_FALSE(text::utf8_error("h\xC3\xA9"));
  std::string id = platform::new_uuid_v4();
  EXPECT_EQ(id.size(), 36u);
  // Index 14 follows 8 + 1 + 4 + 1 characters and starts the third group, where a version 4 UUID
  // holds its version.
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(id, platform::new_uuid_v4());
}
