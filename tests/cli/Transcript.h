#pragma once
// The link transcript reader every whole-program test shares (tests/support/Transcript.h).
#include "tests/support/Transcript.h"

namespace plu::cli_test {

using plu::test::ReadTranscript;
using plu::test::Report;
using plu::test::SentHeaders;

} // namespace plu::cli_test
