// A broken message made by hand for the signature tests: a root part whose
// header map holds a Subject and address headers, and a parts container of
// text/plain, text/html and multipart bodies with their lower-cased texts,
// plain-text URLs (found by the URL parser) and HTML anchors. Everything is
// owned by the world.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engines/htmlparser/header.h"
#include "engines/htmlparser/parts_container.h"
#include "engines/htmlparser/url_extract.h"
#include "engines/urlparser/html_url_info.h"

namespace orvel_test {

class SignatureWorld {
 public:
  SignatureWorld() : container_(std::make_unique<nsBreakerStructs::CPartsContainer>()) {
    root_ = new nsEmlComponents::CPart();
    root_->m_iDepth = 0;
    container_->setRootPart(root_);
    container_->addPart(root_);
  }

  nsEmlComponents::HeaderMap* headers() { return &root_->m_mapHeaders; }
  nsBreakerStructs::CPartsContainer* parts() { return container_.get(); }

  // A Subject whose raw value is raw and whose decoded forms are decoded and
  // its ASCII-lower-cased copy.
  void subject(const std::string& raw, const std::string& decoded) {
    auto* header = new nsEmlComponents::CHeaderSubject();
    header->m_strName = "Subject";
    header->m_strNameUpper = "SUBJECT";
    header->m_strValueRaw = raw.c_str();
    header->m_strValueDecoded = decoded.c_str();
    header->m_strlwrValueDecoded = lower(decoded).c_str();
    put(header);
  }

  // An address header of {display name, address} entries.
  void addresses(const char* upperName, const std::vector<std::pair<std::string, std::string>>& entries) {
    auto* header = new nsEmlComponents::CHeaderAddress();
    header->m_strName = upperName;
    header->m_strNameUpper = upperName;
    for (const auto& [name, address] : entries) {
      nsEmlComponents::CHeaderAddress::FullAddress full;
      full.m_strName = name.c_str();
      full.m_strAddress = address.c_str();
      header->m_arrAddresses.add(full);
    }
    put(header);
  }

  // A header of another kind under a name (it must be skipped).
  void other(const char* upperName, const std::string& raw) {
    auto* header = new nsEmlComponents::CHeaderOther();
    header->m_strNameUpper = upperName;
    header->m_strValueRaw = raw.c_str();
    put(header);
  }

  // A text/plain part (or a multipart body) of text, its URLs found.
  nsEmlComponents::CPartBodyTextPlain* plain(const std::string& text, bool multipart = false) {
    nsEmlComponents::CPartBodyTextPlain* body =
        multipart ? new nsEmlComponents::CPartBodyMultipart() : new nsEmlComponents::CPartBodyTextPlain();
    body->m_mbsText.assign(text.data(), text.size());
    body->m_mbslwrText.assign(lower(text).data(), text.size());
    nsEmlBreakerUtils::extractUrlsFromText(text.data(), text.size(), body->m_vecUrls, nullptr);
    add(body);
    return body;
  }

  // A text/html part: its lower-cased text, visible text and anchor URLs.
  nsEmlComponents::CPartBodyTextHtml* html(const std::string& text, const std::string& visible = "",
                                           const std::vector<std::string>& anchors = {}) {
    auto* body = new nsEmlComponents::CPartBodyTextHtml();
    body->m_mbsText.assign(text.data(), text.size());
    body->m_mbslwrText.assign(lower(text).data(), text.size());
    body->m_mbslwrVisibleText.assign(lower(visible).data(), visible.size());
    if (!anchors.empty()) {
      body->m_pUrlInfo = new HTMLPartUrlInfo();
      auto* info = new urlutils::HTMLAnchorUrlInfo();
      for (const std::string& url : anchors)
        nsEmlBreakerUtils::extractUrlsFromText(url.data(), url.size(), info->m_vecUrls, nullptr);
      body->m_pUrlInfo->addUrlInfo(info);
    }
    add(body);
    return body;
  }

  static std::string lower(std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  }

 private:
  void put(nsEmlComponents::CHeader* header) { root_->m_mapHeaders.add(header->m_strNameUpper, header); }
  void add(nsEmlComponents::CPartBody* body) {
    auto* part = new nsEmlComponents::CPart();
    part->m_iDepth = 1;
    part->m_pBody = body;
    container_->addPart(part);
  }

  std::unique_ptr<nsBreakerStructs::CPartsContainer> container_;
  nsEmlComponents::CPart* root_ = nullptr;
};

}  // namespace orvel_test
