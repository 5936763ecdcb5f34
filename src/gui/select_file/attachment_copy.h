// The attachment is a copy of the picked work file, made beside it and named
// after the plan's mail subject. These helpers keep that copy inside the
// picked file's folder and give it the work file's times.
#pragma once

#include <filesystem>
#include <string>

#include "utils/result.h"

// Whether `email_title` + ".docx" can name a file inside the work file's
// folder, and why not: a control character, a path separator ("/" or "\"), a
// ".." component, or a character the platform forbids in file names. Any of
// these would either fail later or put the copy somewhere else.
Status check_attachment_title(const std::string& email_title);

// The attachment's file name for a mail subject. Throws std::runtime_error
// with check_attachment_title's text for a title that cannot name it.
std::string attachment_file_name(const std::string& email_title);

// `name` inside `folder`, as UTF-8 text with forward slashes. Only the
// platform's own separators are turned: on Windows every backslash, while
// elsewhere a backslash is an ordinary character of a folder's name and
// stays, so the path still names the same folder.
std::string path_in_folder(const std::filesystem::path& folder, const std::string& name);

// Copies `from` to `to`, replacing a file of that name (never following a
// link that stands there), and gives the copy the
// modification and access times `from` had before the copy read it. Throws
// (std::filesystem::filesystem_error, std::runtime_error) when any of it fails;
// copying a file onto itself, also through a case-insensitive name, fails.
void copy_replacing_keeping_times(const std::filesystem::path& from, const std::filesystem::path& to);
