#pragma once

// An https server on 127.0.0.1 for tests of rules that only https reaches (a redirect from https
// to https is one the HTTP client would follow). Its certificate is made for the server alone
// (a fresh P-256 key, self-signed, valid for 127.0.0.1 and localhost for a day), and while the
// server lives every transfer of the process trusts that certificate instead of the system's:
// verification stays on.

#include "platform/net/HttpClient.h"
#include "tests/support/LoopbackServer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace testsupport {

/// A key and the self-signed certificate made with it, with the certificate as PEM text.
class SelfSignedCertificate {
public:
    SelfSignedCertificate() {
        m_key = EVP_EC_gen("P-256");
        m_certificate = X509_new();
        if (m_key == nullptr || m_certificate == nullptr) {
            throw std::runtime_error("cannot make a test certificate");
        }
        X509_set_version(m_certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(m_certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(m_certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(m_certificate), 24 * 3600);
        X509_set_pubkey(m_certificate, m_key);
        X509_NAME* name = X509_get_subject_name(m_certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(m_certificate, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, m_certificate, m_certificate, nullptr, nullptr, 0);
        for (const auto& [nid, value] :
             {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
              std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"}}) {
            X509_EXTENSION* extension =
                X509V3_EXT_conf_nid(nullptr, &context, nid, const_cast<char*>(value));
            if (extension == nullptr) {
                throw std::runtime_error("cannot make a test certificate's extension");
            }
            X509_add_ext(m_certificate, extension, -1);
            X509_EXTENSION_free(extension);
        }
        if (X509_sign(m_certificate, m_key, EVP_sha256()) == 0) {
            throw std::runtime_error("cannot sign a test certificate");
        }
        BIO* text = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(text, m_certificate);
        char* data = nullptr;
        const long size = BIO_get_mem_data(text, &data);
        m_pem.assign(data, static_cast<std::size_t>(size));
        BIO_free(text);
    }
    ~SelfSignedCertificate() {
        X509_free(m_certificate);
        EVP_PKEY_free(m_key);
    }
    SelfSignedCertificate(const SelfSignedCertificate&) = delete;
    SelfSignedCertificate& operator=(const SelfSignedCertificate&) = delete;

    X509* certificate() const { return m_certificate; }
    EVP_PKEY* key() const { return m_key; }
    const std::string& pem() const { return m_pem; }

private:
    EVP_PKEY* m_key = nullptr;
    X509* m_certificate = nullptr;
    std::string m_pem;
};

class TlsLoopbackServer : public LoopbackServer {
public:
    TlsLoopbackServer() : TlsLoopbackServer(std::make_shared<SelfSignedCertificate>()) {}
    ~TlsLoopbackServer() override {
        stop();
        net::HttpClient::setTrustedCertificatesForTesting({});
    }

private:
    explicit TlsLoopbackServer(std::shared_ptr<SelfSignedCertificate> certificate)
        // The server's context takes its own references to the certificate and the key.
        : LoopbackServer(std::make_unique<httplib::SSLServer>(certificate->certificate(),
                                                               certificate->key()),
                         "https", KeepAlive::Off, 0),
          m_certificate(std::move(certificate)) {
        net::HttpClient::setTrustedCertificatesForTesting(m_certificate->pem());
    }

    std::shared_ptr<SelfSignedCertificate> m_certificate;
};

} // namespace testsupport
