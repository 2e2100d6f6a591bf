/*
 * Drives repeated in-process runs over one input file until it is gone or must wait for a later
 * run. After each run the presence of the input file decides whether anything is left; the run's
 * outcome then says whether one message is cut out, the answered ones are dropped, or the file
 * stays put. Both ways of cutting build new files beside the input before it is replaced or
 * removed, and each early stop reports its reason first.
 */
#include "board/answering.h"

#include <cstdint>

#include "platform/run_error.h"
#include "run/cut_command.h"
#include "run/lifecycle.h"

namespace trackr {

namespace {

// Messages set aside in one run before the rest waits for the next: a batch of nothing but
// failing messages must not hold the board's directory for long.
constexpr int kMaxSetAside = 100;
constexpr char kErrorLog[] = "ERROR.LOG";

class Answering {
 public:
  // The initializers lean on one another: shown_input_ is made from input_, and files_ comes from
  // the same run, so the members must stay declared in this order.
  explicit Answering(BoardRun& run)
      : run_(run),
        files_(run.files()),
        input_(run.options.service + ".IN"),
        shown_input_(run.Shown(input_)),
        errors_(run.Shown(kErrorLog)) {}

  bool Answer() {
    int set_aside = 0;
    std::int64_t before = 0;  // messages of the input as it came that are behind us
    for (;;) {
      // Each pass starts at the top of the current input, so `answered` counts from there and not
      // from the input as it first came.
      RunOutcome outcome = ExecuteRun(run_.platform.run, CommandLine(), {.board_locked = true});
      if (outcome.input == InputFate::kSetAside) {
        run_.report.Problem("Trackr kept its input as " + run_.Shown(outcome.kept_as) +
                            " (its standard error said why); it is not answered again");
      }
      // Tested before the outcome, because a missing input means nothing waits however the run
      // ended. A finished run therefore gets past here only when a file bears the input's name
      // again.
      if (!Exists(files_, input_)) return true;
      // The second test also guards the dereference of error_code below.
      if (outcome.end != RunEnd::kMainErrorHandler || !outcome.error_code) {
        run_.report.Problem(StoppedWithout(outcome) + "; " + shown_input_ +
                            " is kept as it is for the next run");
        return false;
      }
      const int code = *outcome.error_code;
      const std::int64_t answered = outcome.answered;
      if (code != codes::kIllegalFunctionCall && code != codes::kInputPastEnd) {
        KeepUnanswered(answered, code);
        // Still false when messages remain; true when the failure came after the last message and
        // the input was removed.
        return !Exists(files_, input_);
      }
      // With 3 replies and then a failure, the number is 0 + 3 + 1 = 4 and `before` becomes 4; if
      // the next run fails after 2 replies, that is message 4 + 2 + 1 = 7.
      if (!SetMessageAside(answered, code, before + answered + 1)) return false;
      before += answered + 1;
      if (!Exists(files_, input_)) return true;
      // Counted only after the check for a remaining input, so a hundredth failure that is also
      // the last message still ends as answered.
      if (++set_aside == kMaxSetAside) {
        run_.report.Problem(std::to_string(kMaxSetAside) + " messages of " + shown_input_ +
                            " were set aside in one run; the rest waits in it for the next run");
        return false;
      }
    }
  }

 private:
  // No argument at all for ECHO, as a board calls Trackr.
  std::string CommandLine() const {
    return run_.options.service == "ECHO" ? "" : "/:" + run_.options.service;
  }

  std::string StoppedWithout(const RunOutcome& outcome) const {
    const std::string replies = " after " + std::to_string(outcome.answered) + " replies";
    switch (outcome.end) {
      case RunEnd::kParameterFileAbort:
      case RunEnd::kNoHostSign:
        return "Trackr " + outcome.why;
      case RunEnd::kMemoryAbort:
        return "Trackr had too little memory to answer (see " + run_.Shown("TRACKR.LOG") + ")";
      case RunEnd::kFinished:
        return "Trackr answered " + std::to_string(outcome.answered) +
               " messages, but another file took the name " + shown_input_ + " meanwhile";
      // Also takes a main error handler end that carries no error code.
      default:
        return "Trackr stopped" + replies + " (its standard error said why)";
    }
  }

  std::string Fresh(const std::string& base) { return FreshName(files_, base, run_.Now()); }

  // Message `answered` + 1 failed by itself: it goes aside, the rest becomes the input; `number`
  // is its place in the input as it came. False when it cannot be set aside.
  bool SetMessageAside(std::int64_t answered, int code, std::int64_t number) {
    const std::string failed = Fresh(input_ + ".FAILED");
    // Its base differs from that of `failed`, so the two names cannot clash though neither file
    // exists yet.
    const std::string rest = Fresh("." + input_ + ".REST");
    const std::string message = "message " + std::to_string(number) + " of " + shown_input_ +
                                " failed with error " + std::to_string(code) + " (see " + errors_ +
                                ")";
    try {
      CutInput(files_, static_cast<std::uint64_t>(answered), input_, failed, rest);
    } catch (const RunError& failure) {
      run_.report.Problem(message + ", and it could not be set aside (" + CutFailureText(failure) +
                          "); " + shown_input_ + " is kept as it is for the next run");
      return false;
    }
    // Nothing cut out means the replies already cover the whole input: the error belongs to no
    // message, and the input has not been touched.
    if (!HoldsData(files_, failed)) {
      DiscardFile(files_, failed);
      DiscardFile(files_, rest);
      run_.report.Problem("error " + std::to_string(code) + " (see " + errors_ + ") after " +
                          std::to_string(answered) + " replies, but " + shown_input_ +
                          " has no message " + std::to_string(answered + 1) +
                          "; it is kept as it is for the next run");
      return false;
    }
    run_.report.Problem(message + "; it is kept as " + run_.Shown(failed) +
                        ", and the messages after it are answered now");
    try {
      if (HoldsData(files_, rest)) {
        files_.RenameOver(rest, input_);
      } else {
        // The empty rest goes first, so if its removal throws, the input is still in place as the
        // report below says.
        files_.Remove(rest);
        files_.Remove(input_);
      }
    } catch (const RunError& failure) {
      run_.report.Problem("cannot make " + run_.Shown(rest) + " the new " + shown_input_ + " (" +
                          ReasonOf(failure) + "); " + shown_input_ +
                          " is kept as it is for the next run");
      return false;
    }
    return true;
  }

  // The run failed through the machine (a full disk, a refused file): the answered messages are
  // cut off, the others stay as the input for the next run.
  void KeepUnanswered(std::int64_t answered, int code) {
    const std::string error = "error " + std::to_string(code) + " (see " + errors_ + ")";
    // With no reply given there is nothing to cut, and the input stays untouched.
    if (answered == 0) {
      run_.report.Problem(error + " before the first reply; " + shown_input_ +
                          " is kept for the next run");
      return;
    }
    const std::string after = error + " after " + std::to_string(answered) + " replies";
    const std::string rest = Fresh("." + input_ + ".REST");
    try {
      DropMessages(files_, static_cast<std::uint64_t>(answered), input_, rest);
      // For 5 messages with 3 answered, the rest holds the last 2 and becomes the input; with all
      // 5 answered it is empty and both files go.
      if (HoldsData(files_, rest)) {
        files_.RenameOver(rest, input_);
        run_.report.Problem(after + "; the messages not answered are kept in " + shown_input_ +
                            " for the next run");
      } else {
        files_.Remove(rest);
        files_.Remove(input_);
        run_.report.Problem(after + ", all of " + shown_input_);
      }
    } catch (const RunError& failure) {
      // The partial rest is dropped so that the input stays the one copy of the waiting messages.
      DiscardFile(files_, rest);
      run_.report.Problem(after + ", and the answered messages could not be cut off (" +
                          ReasonOf(failure) + "); " + shown_input_ +
                          " is kept as it is, and they will be answered again");
    }
  }

  BoardRun& run_;
  FileSystem& files_;
  const std::string input_;
  const std::string shown_input_;
  const std::string errors_;
};

}  // namespace

bool AnswerInput(BoardRun& run) { return Answering(run).Answer(); }

}  // namespace trackr
