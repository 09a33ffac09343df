// Hugging Face and GitHub listing answers, and the two listing records written for the hub pages.
#include "types/github_listing.h"
#include "types/huggingface_answers.h"

#include "text_case.h"

namespace tavro::types {
namespace {

using testing::expect_text_errors;
using testing::TextCase;

// Both answers come from fixtures and are joined into one listing record, so this covers the whole
// path from parsing to written text. The fields of the model answer are optional, which the
// shorter inputs at the end rely on.
TEST(TypesHuggingFaceAnswers, ModelAndRefsAnswersMakeTheListing) {
  HuggingFaceModelResponse model = parse_huggingface_model_response(testing::fixture("hf_model.json"));
  EXPECT_EQ(model.sha, "3f1c2a9b7d5e4f60718293a4b5c6d7e8f9012345");
  EXPECT_EQ(model.last_modified, "2026-02-14T09:31:07.000Z");
  HuggingFaceRefsResponse refs = parse_huggingface_refs_response(testing::fixture("hf_refs.json"));
  // ASSERT stops the test on a wrong count, so the indexed reads below cannot run past the end of
  // the lists.
  ASSERT_EQ(refs.branches.size(), 2u);
  EXPECT_FALSE(refs.branches[1].target);
  ASSERT_EQ(refs.tags.size(), 1u);
  EXPECT_FALSE(refs.tags[0].target);

  // hub_huggingface_refs merges the two lists into one, branches first and then tags, and refType
  // records which list an entry came from. Here main and fp16 come out as branches and v1.0
  // follows as a tag. An empty target is written as null.
  HubHuggingFaceModelData data{"tavro-labs/anime-upscaler", model.sha, model.last_modified, "# Anime upscaler\n", hub_huggingface_refs(refs)};
  EXPECT_EQ(compact_text(write_hub_huggingface_model_data(data)),
            R"({"repoId":"tavro-labs/anime-upscaler","sha":"3f1c2a9b7d5e4f60718293a4b5c6d7e8f9012345",)"
            R"("lastModified":"2026-02-14T09:31:07.000Z","modelCardMarkdown":"# Anime upscaler\n","refs":[)"
            R"({"name":"main","refType":"branch","target":"3f1c2a9b7d5e4f60718293a4b5c6d7e8f9012345"},)"
            R"({"name":"fp16","refType":"branch","target":null},{"name":"v1.0","refType":"tag","target":null}]})");
  // Only the repository id is set. The empty optional values still appear as null and the empty
  // list as [], so a reader of the record finds the same keys whatever was known.
  EXPECT_EQ(compact_text(write_hub_huggingface_model_data({"o/r", {}, {}, {}, {}})),
            R"({"repoId":"o/r","sha":null,"lastModified":null,"modelCardMarkdown":null,"refs":[]})");

  // Unknown members are skipped however deeply they nest, and both known fields may be absent, so
  // the result equals a default record.
  EXPECT_EQ(parse_huggingface_model_response(R"({"id":"x","siblings":[{"a":[1]}]})"), HuggingFaceModelResponse{});
  // The time is kept as the text received. It is not parsed as a date, so odd wording passes
  // through unchanged.
  EXPECT_EQ(parse_huggingface_model_response(R"({"lastModified":"yesterday, roughly"})").last_modified, "yesterday, roughly");
  // In the array form, elements fill the fields in order: "s" becomes sha, and null leaves
  // last_modified empty.
  EXPECT_EQ(parse_huggingface_model_response(R"(["s",null])"), (HuggingFaceModelResponse{"s", {}}));
  // Both lists of the refs answer default to empty, so an empty object and an empty array are
  // accepted alike. The model answer differs: its array form must hold both elements, and "[]" is
  // refused in the next test.
  EXPECT_EQ(parse_huggingface_refs_response("{}"), HuggingFaceRefsResponse{});
  EXPECT_EQ(parse_huggingface_refs_response("[]"), HuggingFaceRefsResponse{});
  // The brackets nest as record, branches list, then entry, so "b" is the name of the first
  // branch. The entry may stop after its name, because target is optional.
  EXPECT_EQ(parse_huggingface_refs_response(R"([[["b"]]])").branches[0].name, "b");
  EXPECT_EQ(parse_huggingface_ref_entry(R"(["v2"])"), (HuggingFaceRefEntry{"v2", {}}));
}

TEST(TypesHuggingFaceAnswers, RefusedAnswers) {
  // An array with one element is refused although the object form may leave out either field.
  // Repeating a member is an error too, not a case of the last value winning. A JSON string or an
  // HTML page in place of the record is also an error rather than an empty answer.
  const TextCase model[] = {
      {R"({"sha":5})", "invalid type: integer `5`, expected a string"},
      {R"({"sha":"a","sha":"b"})", "duplicate field `sha`"},
      {R"(["s"])", "invalid length 1, expected struct HuggingFaceModelResponse with 2 elements"},
      {"[]", "invalid length 0, expected struct HuggingFaceModelResponse with 2 elements"},
      {"\"Not Found\"", "invalid type: string \"Not Found\", expected struct HuggingFaceModelResponse"},
      {"<!DOCTYPE html>", "expected value"},
  };
  expect_text_errors(parse_huggingface_model_response, model);
  // A missing list reads as empty, but an explicit null does not. Each entry needs a name. The
  // empty entry's message speaks of 2 elements even though one is enough, as ["v2"] shows above.
  const TextCase refs[] = {
      {R"({"branches":null})", "invalid type: null, expected a sequence"},
      {R"({"tags":[{"target":"abc"}]})", "missing field `name`"},
      {R"({"tags":[{"name":null}]})", "invalid type: null, expected a string"},
      {R"({"branches":[[]]})", "invalid length 0, expected struct HuggingFaceRefEntry with 2 elements"},
      {R"({"branches":[5]})", "invalid type: integer `5`, expected struct HuggingFaceRefEntry"},
  };
  expect_text_errors(parse_huggingface_refs_response, refs);
}

TEST(TypesGitHubListing, ReadmeAndReleaseAnswers) {
  GitHubReadmeResponse readme = parse_github_readme_response(testing::fixture("github_readme.json"));
  EXPECT_EQ(readme.encoding, "base64");
  // The content stays as it was sent, still encoded and with its line breaks, so decoding is left
  // to the caller.
  EXPECT_EQ(readme.content, "IyBGaWxtIEdyYWluCgpBZGRzIGdy\nYWluLgo=\n");
  EXPECT_EQ(readme.html_url, "https://github.com/tavro-labs/film-grain/blob/main/README.md");
  EXPECT_EQ(parse_github_readme_response("{}"), GitHubReadmeResponse{});

  auto releases = read_github_release_list(testing::fixture("github_releases.json"));
  ASSERT_EQ(releases.size(), 3u);
  EXPECT_EQ(releases[0].tag_name, "v1.2.0");
  // Carriage returns in the notes are preserved; parsing does not normalise line endings.
  EXPECT_EQ(releases[0].body, "Faster grain.\r\n\r\n* Fixes seed handling");
  ASSERT_EQ(releases[0].assets.size(), 1u);
  EXPECT_EQ(releases[0].assets[0],
            (GitHubReleaseAssetResponse{"film-grain-1.2.0.zip",
                                        "https://github.com/tavro-labs/film-grain/releases/download/v1.2.0/film-grain-1.2.0.zip", 48213,
                                        "2026-03-01T10:04:00Z"}));
  // Name, body and published_at are optional in a release, and updated_at is optional in an asset.
  // The assets list must be present but may be empty.
  EXPECT_FALSE(releases[1].name);
  EXPECT_FALSE(releases[1].body);
  EXPECT_TRUE(releases[1].prerelease);
  EXPECT_TRUE(releases[1].assets.empty());
  EXPECT_FALSE(releases[2].name);
  EXPECT_FALSE(releases[2].published_at);
  EXPECT_FALSE(releases[2].assets[0].updated_at);
  EXPECT_TRUE(read_github_release_list("[]").empty());
  // This is 2^64 - 1, the largest value that fits the size field. The table of refused assets
  // holds the next number up.
  EXPECT_EQ(parse_github_release_asset(R"({"name":"a","browser_download_url":"u","size":18446744073709551615})").size,
            18446744073709551615u);
  // The array form takes all seven release elements in field order, with nulls for name, body and
  // published_at. The asset inside uses its own array form of four elements.
  EXPECT_EQ(parse_github_release_response(R"(["v1",null,null,false,false,null,[["a","u",0,null]]])").assets[0].name, "a");
}

TEST(TypesGitHubListing, RefusedAnswers) {
  // An error object from the service fails as a map where a list is expected, and its own message
  // text is not carried over. The repeated tag_name is reported although draft, prerelease and
  // assets are missing as well, since a duplicate is found while members are still being read.
  const TextCase list[] = {
      {R"({"message":"Not Found","documentation_url":"https://docs.github.com"})", "invalid type: map, expected a sequence"},
      {R"([{"tag_name":"v1","draft":false,"prerelease":false}])", "missing field `assets`"},
      {R"([{"tag_name":"v1","draft":false,"prerelease":false,"assets":null}])", "invalid type: null, expected a sequence"},
      {R"([{"tag_name":"v1","draft":"false","prerelease":false,"assets":[]}])", "invalid type: string \"false\", expected a boolean"},
      {R"([{"draft":false,"prerelease":false,"assets":[]}])", "missing field `tag_name`"},
      {R"([{"tag_name":"v1","draft":false,"assets":[]}])", "missing field `prerelease`"},
      {R"([{"tag_name":"v1","tag_name":"v2"}])", "duplicate field `tag_name`"},
      {R"([["v1",null,null,false,false,null]])", "invalid length 6, expected struct GitHubReleaseResponse with 7 elements"},
      {R"([{"tag_name":"v1","draft":false,"prerelease":false,"assets":[{"name":"a","browser_download_url":"u"}]}])",
       "missing field `size`"},
      {"[] []", "trailing characters"},
  };
  expect_text_errors(read_github_release_list, list);
  // A size must be written as a whole number: 1.0 and 1e3 are refused for their spelling, though
  // their values are whole. 18446744073709551616 is one past the u64 limit, so it is read as a
  // floating point number and the message shows it that way.
  const TextCase asset[] = {
      {R"({"name":"a","browser_download_url":"u","size":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"name":"a","browser_download_url":"u","size":1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"name":"a","browser_download_url":"u","size":1e3})", "invalid type: floating point `1000.0`, expected u64"},
      {R"({"name":"a","browser_download_url":"u","size":"1"})", "invalid type: string \"1\", expected u64"},
      {R"({"name":"a","browser_download_url":"u","size":null})", "invalid type: null, expected u64"},
      {R"({"name":"a","browser_download_url":"u","size":18446744073709551616})", "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"(["a","u",1])", "invalid length 3, expected struct GitHubReleaseAssetResponse with 4 elements"},
  };
  expect_text_errors(parse_github_release_asset, asset);
  // The array form needs all three elements, even though the object form accepts none of them.
  const TextCase readme[] = {
      {R"({"content":5})", "invalid type: integer `5`, expected a string"},
      {R"([null,null])", "invalid length 2, expected struct GitHubReadmeResponse with 3 elements"},
  };
  expect_text_errors(parse_github_readme_response, readme);
}

TEST(TypesGitHubListing, ListingRecordAlwaysHoldsItsFiveKeys) {
  EXPECT_EQ(compact_text(write_hub_github_repo_data({"tavro-labs", "film-grain", {}, {}, {}})),
            R"({"owner":"tavro-labs","repo":"film-grain","readmeMarkdown":null,"readmeHtmlUrl":null,"releases":[]})");
  // The first release leaves the publication time and the asset's update time empty, and both must
  // appear as null. Its empty body must stay "" and not turn into null. The second release has no
  // assets and must write []. The size is again the u64 maximum, which would lose digits if it
  // passed through a double.
  HubGitHubRepoData data{"o", "r", "# Hi\n", "https://github.com/o/r#readme",
                         {{"v1", "v1", "", false, true, {}, {{"a.zip", "https://x/a.zip", 18446744073709551615u, {}}}},
                          {"v0", "First", "notes", false, false, "2026-01-01T00:00:00Z", {}}}};
  EXPECT_EQ(compact_text(write_hub_github_repo_data(data)),
            R"({"owner":"o","repo":"r","readmeMarkdown":"# Hi\n","readmeHtmlUrl":"https://github.com/o/r#readme","releases":[)"
            R"({"tag":"v1","name":"v1","body":"","draft":false,"prerelease":true,"publishedAt":null,"assets":[)"
            R"({"name":"a.zip","downloadUrl":"https://x/a.zip","sizeBytes":18446744073709551615,"updatedAt":null}]},)"
            R"({"tag":"v0","name":"First","body":"notes","draft":false,"prerelease":false,"publishedAt":"2026-01-01T00:00:00Z","assets":[]}]})");
}

}  // namespace
}  // namespace tavro::types
