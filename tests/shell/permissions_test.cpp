/*
 * Pins what the command permission table lets a page do. admit takes the table, a command key and
 * the calling window, and answers with a decision and the file scopes of the grant; path_in_scopes
 * then judges a path against those scopes, with BaseFolders giving the value of each folder
 * variable. The pattern rules are tested separately through glob_match.
 */
#include "config/command_permissions.h"

#include <gtest/gtest.h>

namespace tavro::config {
namespace {

TEST(Permissions, AdmissionTable) {
  auto table = build_command_permissions();
  struct Case {
    const char* key;
    const char* window;
    bool local;
    bool allowed;
  };
  // The three minimize rows differ only in the caller: it has to be the main window and local. The
  // other rows keep that caller, so their result depends on the key alone.
  for (const auto& c : {Case{"plugin:window|minimize", "main", true, true}, Case{"plugin:window|minimize", "other", true, false},
                        Case{"plugin:window|minimize", "main", false, false}, Case{"plugin:process|restart", "main", true, false},
                        Case{"plugin:process|exit", "main", true, false}, Case{"plugin:shell|execute", "main", true, false},
                        Case{"plugin:shell|spawn", "main", true, false}, Case{"plugin:shell|kill", "main", true, false},
                        Case{"plugin:shell|open", "main", true, true}, Case{"plugin:window|set_title", "main", true, false},
                        Case{"plugin:log|log", "main", true, false}, Case{"plugin:fs|exists", "main", true, true},
                        Case{"plugin:updater|check", "main", true, true}, Case{"plugin:global-shortcut|register", "main", true, false}}) {
    EXPECT_EQ(admit(table, c.key, {c.window, c.local}).allowed, c.allowed) << c.key << " from " << c.window;
  }
  EXPECT_EQ(acl_refusal_text("plugin:process|restart"), "Command plugin:process|restart not allowed by ACL");
}

TEST(Permissions, GlobMatching) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  };
  for (const auto& c : {Case{"/a/**", "/a/b/c.txt", true}, Case{"/a/**", "/a", false}, Case{"/a", "/a", true},
                        Case{"/a/*", "/a/b", true}, Case{"/a/*", "/a/b/c", false}, Case{"/a/**/*", "/a/b", true},
                        Case{"/a/**/*.js", "/a/x/y/z.js", true}, Case{"/a/**/*.js", "/a/z.js", true},
                        Case{"/a/**", "/ab/c", false}, Case{"main", "main", true}, Case{"main", "mainx", false},
                        Case{"ma?n", "main", true}}) {
    EXPECT_EQ(glob_match(c.pattern, c.path), c.match) << c.pattern << " ~ " << c.path;
  }
}

TEST(Permissions, FileScopesStayInsideTheApplicationFolders) {
  auto table = build_command_permissions();
  BaseFolders folders;
  folders.by_variable = {{"APPDATA", "/home/u/.local/share/com.tavro.app"}, {"HOME", "/home/u"}, {"APPCONFIG", "/home/u/.config/com.tavro.app"}};
  auto scopes = admit(table, "plugin:fs|read_text_file", {"main", true}).scopes;
  EXPECT_TRUE(path_in_scopes(scopes, "/home/u/.local/share/com.tavro.app/avatars/a.png", folders));
  EXPECT_TRUE(path_in_scopes(scopes, "/home/u/.config/com.tavro.app", folders));
  EXPECT_FALSE(path_in_scopes(scopes, "/home/u/.ssh/id_rsa", folders));
  // Three steps up from com.tavro.app lead to /home/u, so this names the same key file as the line
  // above although the text begins with an allowed folder.
  EXPECT_FALSE(path_in_scopes(scopes, "/home/u/.local/share/com.tavro.app/../../../.ssh/id_rsa", folders));
  EXPECT_FALSE(path_in_scopes(scopes, "relative/path", folders));
  auto stat_scopes = admit(table, "plugin:fs|stat", {"main", true}).scopes;
  EXPECT_FALSE(path_in_scopes(stat_scopes, "/etc/passwd", folders));
}

}  // namespace
}  // namespace tavro::config
