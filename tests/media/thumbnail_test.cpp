/*
 * Checks thumbnails at two levels. The first tests call the pure helpers that turn a path into a
 * file name and a duration text into a seek time. The fixture tests send whole generate_thumbnail
 * requests and look at the file or error that comes back. The two levels meet in the file name: a
 * request must store its image under the name the helper gives for the same path text.
 */
#include "core/media/siphash13.h"
#include "core/media/thumbnails.h"
#include "media_test_support.h"

#include <fstream>

using namespace tavro;
using namespace tavro::mediatest;

TEST(MediaThumbnailKey, NamesFollowTheSipHashOfThePathText) {
  EXPECT_EQ(media::thumbnail_file_name("abc"), "thumb_ef09e0f4895a251d.jpg");
  EXPECT_EQ(media::thumbnail_file_name(""), "thumb_30406ea523c53def.jpg");
  // The path text is hashed as it stands, without normalizing, so two spellings of one file get
  // two thumbnails.
  EXPECT_NE(media::thumbnail_file_name("/v/a.mp4"), media::thumbnail_file_name("/v//a.mp4"));
  // SipHash-1-3 with the key 00..0f over the bytes 00..0e (the reference vectors' input).
  std::string bytes;
  for (int i = 0; i < 15; ++i) bytes.push_back(static_cast<char>(i));
  EXPECT_EQ(media::siphash13(bytes, 0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull), 0xd320d86d2a519956ull);
}

TEST(MediaThumbnailKey, SeekTimes) {
  // The seek time is a tenth of the duration, printed with three decimals: 4.0 gives 0.400.
  EXPECT_EQ(media::thumbnail_seek(std::string("4.0")), "0.400");
  EXPECT_EQ(media::thumbnail_seek(std::string("0.25")), "0.025");
  EXPECT_EQ(media::thumbnail_seek(std::string("10")), "1.000");
  // Without a usable number the seek time is one second. "nan" has its own case because common
  // number parsers accept it as a value.
  EXPECT_EQ(media::thumbnail_seek(std::string("N/A")), "1.000");
  EXPECT_EQ(media::thumbnail_seek(std::string("nan")), "1.000");
  EXPECT_EQ(media::thumbnail_seek(std::nullopt), "1.000");
}

class MediaThumbnails : public MediaTest {};

TEST_F(MediaThumbnails, WritesOnceAndReusesTheFile) {
  const std::string source = (dir() / "source.mp4").string();
  // The request works on a copy, because the source is deleted further down.
  fs::copy_file(clip("av.mp4"), source);
  Answer a = call("generate_thumbnail", {{"filePath", source}});
  ASSERT_TRUE(a.ok) << a.value;
  fs::path thumb = a.value.get<std::string>();
  EXPECT_EQ(thumb, data_dir() / "com.tavro.app" / ".tavro" / "thumbnails" / media::thumbnail_file_name(source));
  EXPECT_EQ(image_size(thumb), std::make_pair(64, 36));

  // The second request starts no child: it succeeds without any FFmpeg and after the source is gone.
  fs::remove(source);
  ::setenv("PATH", dir().c_str(), 1);
  Answer again = call("generate_thumbnail", {{"filePath", source}});
  EXPECT_EQ(again.value, a.value);
}

TEST_F(MediaThumbnails, AnUnreadableSourceFailsAfterTheRetry) {
  std::ofstream(dir() / "junk.mp4") << "not a video";
  EXPECT_EQ(call("generate_thumbnail", {{"filePath", (dir() / "junk.mp4").string()}}).error(),
            "ffmpeg failed to generate thumbnail");
  EXPECT_EQ(call("generate_thumbnail", {{"filePath", ""}}).error(), "Path must be absolute");
  ::setenv("PATH", dir().c_str(), 1);
  // The file x.mp4 does not exist either, yet the error is about starting ffmpeg, so a missing
  // source is not reported first.
  EXPECT_EQ(call("generate_thumbnail", {{"filePath", (dir() / "x.mp4").string()}}).error(),
            "Failed to execute ffmpeg: No such file or directory");
}
