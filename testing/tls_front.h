#pragma once

#include <memory>
#include <string>

namespace testkit {

// A TLS server on 127.0.0.1 in front of a plain test server (a
// FakeHttpServer's port): it takes TLS connections with a certificate of its
// own, made for 127.0.0.1 and localhost, and passes the bytes on to the
// plain server and back. A client of ours trusts it through
// http::ClientOptions::trusted_certificates = certificate_pem().
class TlsFront {
 public:
  explicit TlsFront(int backend_port);
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  int port() const;
  // "https://127.0.0.1:<port>".
  std::string base_url() const;
  const std::string& certificate_pem() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testkit
