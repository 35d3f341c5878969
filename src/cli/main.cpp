#include <string>
#include <vector>

#include "cli/cli.h"
#include "data/profile.h"
#include "front/zanmo_folder.h"
#include "text/encoding.h"

int main(int argc, char** argv) {
  qz::encoding::KeepStandardStreams();
  qz::encoding::LoadConversions();
  using qz::encoding::PrintLine;
  using qz::encoding::PrintLineBuffered;
  using qz::encoding::ReaderGone;
  using qz::encoding::Stream;
  using qz::encoding::WriteBytes;
  const std::vector<std::string> args = qz::encoding::ProgramArguments(argc, argv);
  // Standard error is held back in a buffer (warnings may come by the
  // hundred) and written before each line of standard output and at the end.
  const int status =
      qz::cli::Run(args, qz::data::ToolFolder(), qz::front::WithSeparator("."),
                   {[](const qz::Text& line) { return PrintLine(Stream::kOut, line); },
                    [](const qz::Text& line) { return PrintLineBuffered(Stream::kErr, line); },
                    [](const qz::Text& bytes) { return WriteBytes(Stream::kOut, bytes); },
                    [] { return ReaderGone(Stream::kOut); }});
  qz::encoding::FlushLines(Stream::kErr);
  return status;
}
