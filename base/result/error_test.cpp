/*
 * Checks that an Error keeps its service and reason when its text or kind is changed, when told_by
 * may fill in a service, and how the names and the streamed form read.
 */
#include "base/result/error.h"

#include <gtest/gtest.h>

namespace {

using base::Error;
using base::ErrorKind;
using base::Reason;
using base::Service;

// A caller's words and another kind keep where the failure came from and why.
TEST(Error, ServiceAndReasonSurviveRetelling) {
  const Error e = Error(ErrorKind::not_configured, "uit", "cause")
                      .from(Service::website)
                      .because(Reason::link_off);
  for (const Error& told :
       {e.with_lead("Koppelen: "), e.with_text("anders"), e.as(ErrorKind::invalid)}) {
    EXPECT_EQ(told.service(), Service::website) << told;
    EXPECT_EQ(told.reason(), Reason::link_off) << told;
    EXPECT_EQ(told.cause(), "cause") << told;
  }
  // Kind, text and cause are the same on both sides, so the two can differ only if equality also
  // looks at the service or the reason.
  EXPECT_NE(e, Error(ErrorKind::not_configured, "uit", "cause"));
}

// A module's whole work names its service, but never over another service
// nor for a failure of this computer.
TEST(Error, ToldByNamesOnlyWhatIsTheServices) {
  struct Case {
    Error error;
    Service named;
  };
  // The first two rows have no service yet and take signin; the third already names java and keeps
  // it. The other four kinds stay at none even though nothing was named before.
  const Case cases[] = {
      {Error(ErrorKind::server, "x"), Service::signin},
      {Error(ErrorKind::refused, "x"), Service::signin},
      {Error(ErrorKind::server, "x").from(Service::java), Service::java},
      {Error(ErrorKind::disk_full, "x"), Service::none},
      {Error(ErrorKind::no_access, "x"), Service::none},
      {Error(ErrorKind::stopped, "x"), Service::none},
      {Error(ErrorKind::busy, "x"), Service::none},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.error.told_by(Service::signin).service(), c.named) << c.error;
}

TEST(Error, NamesOnTheWire) {
  EXPECT_EQ(base::service_name(Service::game_files), "game_files");
  EXPECT_EQ(base::service_name(Service::none), "");
  EXPECT_EQ(base::reason_name(Reason::updates_off), "updates_off");
  std::ostringstream out;
  out << Error(ErrorKind::server, "HTTP 503").from(Service::java);
  // The text comes first, then kind and service together in one pair of brackets.
  EXPECT_EQ(out.str(), "HTTP 503 [server java]");
}

}  // namespace
