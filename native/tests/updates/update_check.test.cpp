#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "update_host.h"

namespace wendrel::updater {
namespace {

using namespace std::chrono_literals;
using testing::host_base;
using testing::manifest_url;

struct CheckCase {
  std::string name;
  std::vector<std::string> endpoints;
  // Empty: no update offered; otherwise the version offered, or a part of the failure text.
  std::string offered;
  std::string failure;
};

// The manifest of `case_name` as the host sends it in one of its ways of answering.
std::string sent_as(const std::string& way, const std::string& case_name) {
  return host_base() + "/" + way + "/" + case_name + "/wendrel/updates/latest.json";
}

TEST(UpdateCheck, AnswersEachManifestTheHostServesWithinTheTimeOut) {
  const CheckCase cases[] = {
      {"newer version", {manifest_url("good")}, "0.2.0", ""},
      {"lower version", {manifest_url("lower")}, "", ""},
      {"same version", {manifest_url("same")}, "", ""},
      {"not JSON", {manifest_url("not-json")}, "", "não é um manifesto JSON válido"},
      {"lacks this platform",
       {manifest_url("other-platform")},
       "",
       "não traz um instalador para esta plataforma (linux-x86_64)"},
      {"installer over plain HTTP",
       {manifest_url("plain-http")},
       "",
       "o endereço do instalador não usa HTTPS: http://127.0.0.1:"},
      {"no manifest there", {manifest_url("absent")}, "", "respondeu com o código HTTP 404"},
      {"endpoint over plain HTTP",
       {"http://127.0.0.1:9/wendrel/updates/latest.json"},
       "",
       "servidor de atualizações não usa HTTPS"},
      {"certificate from no trusted authority",
       {testing::untrusted_host_base() + "/good/wendrel/updates/latest.json"},
       "",
       "não foi possível falar com o servidor de atualizações: SSL certificate problem"},
      {"redirected to plain HTTP",
       {host_base() + "/to-plain/good/wendrel/updates/latest.json"},
       "",
       "não foi possível falar com o servidor de atualizações: Protocol \"http\" not supported"},
      {"second endpoint answers", {manifest_url("absent"), manifest_url("good")}, "0.2.0", ""},
      {"nothing to offer (204)", {sent_as("no-content", "good")}, "", ""},
      {"empty answer (200)",
       {sent_as("empty", "good")},
       "",
       "o servidor de atualizações enviou uma resposta vazia (HTTP 200) em vez do manifesto."},
      {"manifest announced past 1 MiB",
       {manifest_url("big")},
       "",
       "o servidor anunciou um manifesto de atualização de 2097"},
      {"endless manifest",
       {sent_as("endless", "good")},
       "",
       "o manifesto de atualização passa do limite de 1 MiB."},
      {"deeply nested manifest", {manifest_url("deep")}, "", "mais de 32 níveis aninhados"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RecordedEnd ended;
    auto service = testing::make_recording_service(c.endpoints, ended);
    const auto began = std::chrono::steady_clock::now();
    auto answer = service.check(15000ms);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 15000ms);
    const std::string outcome = !answer               ? "fails: " + answer.error()
                                : answer->has_value() ? "offers " + (*answer)->version
                                                      : "offers nothing";
    if (!c.failure.empty()) {
      EXPECT_THAT(outcome, ::testing::StartsWith("fails: "));
      EXPECT_THAT(outcome, ::testing::HasSubstr(c.failure));
    } else {
      EXPECT_EQ(outcome, c.offered.empty() ? "offers nothing" : "offers " + c.offered);
    }
  }
}

TEST(UpdateCheck, CarriesTheNotesAndDateOfTheOffer) {
  testing::RecordedEnd ended;
  auto service = testing::make_recording_service({manifest_url("good")}, ended);
  auto answer = service.check(15000ms);
  ASSERT_TRUE(answer && answer->has_value());
  const UpdateOffer& offer = **answer;
  EXPECT_EQ(offer.current_version, "0.1.0");
  EXPECT_EQ(offer.body, "Novidades da versão 0.2.0\nSegunda linha");
  EXPECT_EQ(offer.date, "2026-12-01T10:00:00Z");
  auto again = service.check(15000ms);
  ASSERT_TRUE(again && again->has_value());
  EXPECT_NE((*again)->rid, offer.rid);
}

TEST(UpdateCheck, GivesUpAtTheRequestedTimeOut) {
  testing::RecordedEnd ended;
  auto service = testing::make_recording_service(
      {host_base() + "/stall/good/wendrel/updates/latest.json"}, ended);
  auto started = std::chrono::steady_clock::now();
  auto answer = service.check(400ms);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("Operation timed out"), std::string::npos) << answer.error();
  EXPECT_GE(took, 400ms);
  EXPECT_LT(took, 10s);
}

}  // namespace
}  // namespace wendrel::updater
