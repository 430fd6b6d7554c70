/*
 * Puts a TLS server in front of a plain TCP server on loopback: it decrypts what a client sends,
 * passes it on, and encrypts the answers. The constructor makes the key, the self-signed
 * certificate and the context before it starts to listen, because connection threads use them at
 * once. Each connection runs Impl::serve, which relays until either side ends. A set of open
 * client sockets, guarded by a mutex, lets the destructor break off connections still under way.
 */
#include "testing/tls_front.h"

#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <set>
#include <stdexcept>

#include "testing/tcp_script_server.h"

namespace testkit {

namespace {

// The free function is part of the type, so the owning pointers below need no deleter passed to
// them.
template <auto Free>
struct Freer {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509_free>>;
using Context = std::unique_ptr<SSL_CTX, Freer<SSL_CTX_free>>;
using Session = std::unique_ptr<SSL, Freer<SSL_free>>;
using Memory = std::unique_ptr<BIO, Freer<BIO_free>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("TLS test server: ") + what);
}

// A self-signed certificate for 127.0.0.1 and localhost, valid from an hour
// ago for a day, marked as its own authority so a client can trust it alone.
Certificate make_certificate(EVP_PKEY* key) {
  Certificate cert(X509_new());
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  check(cert && X509_set_version(cert.get(), 2) == 1, "version");
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  check(X509_set_pubkey(cert.get(), key) == 1, "public key");
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same name, as a self-signed certificate needs.
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is both issuer and subject here. The key identifiers below are worked out from
  // it, so its public key must be set already, and the subject's identifier must be added before
  // the authority's, which is copied from it.
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  for (const auto& [nid, value] : std::array<std::pair<int, const char*>, 4>{{
           {NID_basic_constraints, "critical,CA:TRUE"},
           {NID_subject_key_identifier, "hash"},
           {NID_authority_key_identifier, "keyid:always"},
           {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
       }}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert.get(), ext, -1);
    // The certificate keeps a copy of its own, so this one is freed on every round.
    X509_EXTENSION_free(ext);
  }
  // Comes last, because the signature covers everything set above. The call returns the
  // signature's length, hence the test for more than zero.
  check(X509_sign(cert.get(), key, EVP_sha256()) > 0, "signature");
  return cert;
}

// One send may take only part of the data, so it goes on with the rest. MSG_NOSIGNAL turns a
// closed connection into an error result instead of a SIGPIPE.
bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The caller owns the socket returned and must close it; -1 means there was no connection.
int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// Passes bytes both ways until either side ends.
void relay(SSL* tls, int client, int backend) {
  std::array<char, 16384> buf{};
  for (;;) {
    std::array<pollfd, 2> fds{{{client, POLLIN, 0}, {backend, POLLIN, 0}}};
    // Bytes OpenSSL has already read count as waiting.
    if (SSL_pending(tls) == 0 && ::poll(fds.data(), fds.size(), -1) < 0) return;
    // When OpenSSL holds bytes, poll is skipped and both revents stay 0, so only this branch runs.
    // Any event counts, hang-ups and errors included, so that the read finds the end.
    if (SSL_pending(tls) > 0 || fds[0].revents != 0) {
      const int n = SSL_read(tls, buf.data(), static_cast<int>(buf.size()));
      if (n <= 0 || !send_all(backend, buf.data(), static_cast<std::size_t>(n))) return;
    }
    if (fds[1].revents != 0) {
      const ssize_t n = ::recv(backend, buf.data(), buf.size(), 0);
      if (n <= 0 || SSL_write(tls, buf.data(), static_cast<int>(n)) <= 0) return;
    }
  }
}

}  // namespace

struct TlsFront::Impl {
  Key key;
  Certificate cert;
  Context ctx;
  std::string pem;
  int backend_port;
  std::mutex mutex;
  bool stopping = false;
  std::set<int> open;  // client sockets under way, shut down when the server goes
  // Declared last and so destroyed first, while the members its threads use still exist.
  std::unique_ptr<TcpScriptServer> server;

  void serve(int client) {
    // A peer that went away makes a write fail, not end the test program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The mask belongs to this thread alone. It is needed because SSL_write does not go through
    // send_all and its flag.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    {
      // The check and the insert share one lock: either the destructor finds this socket in the
      // set, or this thread sees stopping and returns.
      std::lock_guard lock(mutex);
      if (stopping) return;
      open.insert(client);
    }
    Session tls(SSL_new(ctx.get()));
    const int backend = connect_to(backend_port);
    if (tls && backend >= 0 && SSL_set_fd(tls.get(), client) == 1 && SSL_accept(tls.get()) == 1)
      relay(tls.get(), client, backend);
    if (backend >= 0) ::close(backend);
    // The socket leaves the set before the script returns and the server closes it; otherwise the
    // destructor could shut down a number since given to another socket.
    std::lock_guard lock(mutex);
    open.erase(client);
  }
};

TlsFront::TlsFront(int backend_port) : impl_(std::make_unique<Impl>()) {
  impl_->backend_port = backend_port;
  impl_->key.reset(EVP_EC_gen("P-256"));
  check(impl_->key != nullptr, "key");
  impl_->cert = make_certificate(impl_->key.get());
  Memory out(BIO_new(BIO_s_mem()));
  check(out && PEM_write_bio_X509(out.get(), impl_->cert.get()) == 1, "PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(out.get(), &data);
  // The bytes belong to the memory BIO, which is freed when the constructor ends, so they are
  // copied.
  impl_->pem.assign(data, static_cast<std::size_t>(size));
  impl_->ctx.reset(SSL_CTX_new(TLS_server_method()));
  check(impl_->ctx && SSL_CTX_use_certificate(impl_->ctx.get(), impl_->cert.get()) == 1 &&
            SSL_CTX_use_PrivateKey(impl_->ctx.get(), impl_->key.get()) == 1,
        "context");
  impl_->server =
      std::make_unique<TcpScriptServer>([impl = impl_.get()](int fd) { impl->serve(fd); });
  check(impl_->server->ok(), "listen");
}

TlsFront::~TlsFront() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    // Shutdown wakes a thread blocked on the socket but leaves the descriptor open, since closing
    // it is the TcpScriptServer's task.
    for (int fd : impl_->open) ::shutdown(fd, SHUT_RDWR);
  }
  // The lock is released first, because every serve() still under way needs it to remove its
  // socket before it can return.
  impl_->server.reset();
}

int TlsFront::port() const { return impl_->server->port(); }

std::string TlsFront::base_url() const { return "https://127.0.0.1:" + std::to_string(port()); }

const std::string& TlsFront::certificate_pem() const { return impl_->pem; }

}  // namespace testkit
