// Signature writers of the cloud-query sequence: the Subject and body fuzzy
// signatures, the fingerprints of the body, Subject, parts and sender with
// the word lists behind them, and the topics. Each writes only what its
// engine computed; a null engine writes nothing. Message text reaches
// traces only at the debug level, capped.
#include "engines/clouddata/cloudutils.h"

#include <cstring>

#include "common/as_services.h"
#include "common/host_alloc.h"
#include "common/trace_text.h"
#include "engines/clouddata/address_words.h"
#include "engines/categoryclassifier/category_classifier.h"
#include "engines/clouddata/cloud_store.h"
#include "engines/fingerprint/fingerprint.h"
#include "engines/fuzzy/fuzzy.h"
#include "engines/fuzzy/fuzzy_generator.h"
#include "engines/htmlparser/header.h"

namespace CloudUtils {

namespace {

const char* textOf(const ascommon::sstring& s) { return s.c_str() ? s.c_str() : ""; }

void setText(BBInt* store, uint32_t id, const ascommon::sstring& text) { storeText(store, id, text); }
void setInt(BBInt* store, uint32_t id, uint64_t value) { storeInt(store, id, static_cast<int32_t>(value)); }
void setList(BBInt* store, uint32_t id, const WordList& words) { storeList(store, id, words); }

}  // namespace

int32_t setSubjectFuzzy(HeaderMap* headers, BBInt* store) {
  if (!headers || !store) return 0;
  nsEmlComponents::CHeader** subject = headers->lookup(ascommon::sstring("SUBJECT"));
  if (!subject || !*subject) {
    AS_TRACE(AS_TRACE_WARNING, "Fuzzy Subject: Header Not Found!\n");
    return 0;
  }
  const ascommon::sstring& raw = (*subject)->m_strValueRaw;
  if (raw.isNull()) return 0;
  char* signature = nullptr;
  size_t length = 0;
  const int32_t r = fuzzyExactSignature(reinterpret_cast<const uint8_t*>(raw.c_str()), raw.length(), &signature,
                                        &length, kSubjectFuzzyBlockSize, kSubjectFuzzyMinLetters,
                                        kSubjectFuzzyMaxLetters);
  const int shown = ascommon::tracedLength(raw.length());
  if (r != 0 && r != kFuzzyTruncated) {
    ascommon::hostFree(signature);
    AS_TRACE(AS_TRACE_INFO, "Fuzzy Subject: Failed on Buffer [ %.*s ] \n", shown, raw.c_str());
    return 0;
  }
  if (r == 0)
    AS_TRACE(AS_TRACE_INFO, "Fuzzy Subject: [Sign: %s ; BS: %d ; Buffer: %.*s]\n", signature,
             static_cast<int>(kSubjectFuzzyBlockSize), shown, raw.c_str());
  else
    AS_TRACE(AS_TRACE_INFO, "Fuzzy Subject: [Sign: %s (truncated) ; BS: %d ; Buffer: %.*s]\n", signature,
             static_cast<int>(kSubjectFuzzyBlockSize), shown, raw.c_str());
  setText(store, nsBBItem::EmlSubjectFuzzy, ascommon::sstring(signature, length));
  ascommon::hostFree(signature);
  return 0;
}

int32_t setBodyFuzzy(HeaderMap* headers, CPartsContainer* parts, BBInt* store, FuzzyEngine* engine,
                     const WordList* recipientWords) {
  if (!engine || !store) return 0;
  SFuzzySignature signature;
  if (engine->computeBodySignature(headers, parts, &signature, 1, recipientWords) != 0) return 0;
  setText(store, nsBBItem::EmlFuzzyBody, signature.signature);
  setInt(store, nsBBItem::EmlFuzzyBodyBlockSize, signature.blockSize);
  AS_TRACE(AS_TRACE_INFO, "setting sig [%s]; bs=%d\n", textOf(signature.signature),
           static_cast<int>(signature.blockSize));
  return 0;
}

int32_t setFromNameFingerprint(CHeader* from, BBInt* store, CFiprEngine* engine) {
  if (!from || !store || !engine || from->GetType() != nsEmlComponents::kHeaderAddress) return 0;
  const auto& addresses = static_cast<nsEmlComponents::CHeaderAddress*>(from)->getAddresses();
  if (addresses.isEmpty()) return 0;
  const ascommon::sstring& name = addresses.getAt(0).m_strName;
  SFiprSignature out;
  const int32_t r = engine->fingerprintText(name, &kTextFingerprintMode, &out);
  if (r == 0) {
    setText(store, nsBBItem::EmlFromNameFingerprint, out.signature);
    setInt(store, nsBBItem::EmlFromNameWordCount, out.count);
  } else if (name.empty()) {
    setInt(store, nsBBItem::EmlFromNameWordCount, 0);
  }
  return r;
}

ascommon::sstring replaceMinus(const ascommon::sstring& text) {
  ascommon::sstring out("");
  const char* data = textOf(text);
  size_t run = 0;
  for (size_t i = 0; i < text.length(); ++i) {
    if (data[i] != '-') continue;
    out.append(data + run, i - run);
    out.append("bWludXM", 7);
    run = i + 1;
  }
  out.append(data + run, text.length() - run);
  return out;
}

int32_t setFromDomainFingerprint(BBInt* store, CFiprEngine* engine) {
  if (!store || !engine) return 0;
  const char* domain = static_cast<const char*>(store->Get(nsBBItem::EmlFromDomain, BB_TYPE_TEXT, 0, nullptr));
  if (!domain || !*domain) return 0;
  SFiprSignature out;
  const int32_t r = engine->fingerprintText(replaceMinus(ascommon::sstring(domain)), &kTextFingerprintMode, &out);
  if (r == 0) setText(store, nsBBItem::EmlFromDomainFingerprint, out.signature);
  return r;
}

int32_t setFingerprints(HeaderMap* headers, CPartsContainer* parts, BBInt* store, CFiprEngine* engine,
                        const WordList* addressWords) {
  if (!store || !engine) return 0;
  WordList read;
  if (!addressWords) getAddressWords(headers, read);
  const WordList& exclusion = addressWords ? *addressWords : read;

  // The body's text, the second body text (visible text of the HTML
  // parts) and the parts' text (no word blanked), built together.
  ascommon::sstring text1, text2, wholeText;
  int32_t text2Result = 0, wholeBuilt = 0;
  const int32_t text1Result =
      engine->buildMessageTexts(parts, &text1, &text2, &text2Result, &exclusion, &wholeText, &wholeBuilt);

  // Without HTML parts the two are one text: its normalised words are
  // split for both at once.
  const bool sameBodies = text1Result == 0 && text2Result == 0 && text1.length() == text2.length() &&
                          std::memcmp(text1.c_str(), text2.c_str(), text1.length()) == 0;
  CFiprEngine::Hashes hashes2;
  int32_t hashes2Result = 0;
  bool haveHashes2 = false;

  // The body's words.
  SFiprSignature first;
  // The hashes of the body's words, kept for the parts' fingerprint below.
  CFiprEngine::Hashes plainHashes;
  bool havePlain = false;
  if (text1Result == 0 && !text1.empty()) {
    // Cleaned once for both splits.
    ascommon::sstring clean1;
    const bool cleaned = engine->cleanCopy(text1, clean1) == 0;
    WordList plain;
    // The words and their hashes from one split (for a fresh list the
    // split's hashes are the list's).
    int32_t plainHashesResult = 0;
    if (cleaned && engine->splitCleanWordsAndHashes(clean1, &plain, plainHashes, &plainHashesResult, 0) == 0 &&
        !plain.isEmpty()) {
      if (plainHashesResult != 0) CFiprEngine::hashWordList(plain, plainHashes);
      havePlain = plain.getSize() < CFiprEngine::kMaxWords;
      if (engine->fingerprintHashes(plainHashes, &first) == 0) {
        setText(store, nsBBItem::EmlBodyFingerprint, first.signature);
        setInt(store, nsBBItem::EmlBodyFingerprintMode, first.mode);
        setText(store, nsBBItem::EmlFingerprintVersion, "2");
      }
      setList(store, nsBBItem::EmlBodyWords, plain);
      setInt(store, nsBBItem::EmlBodyWordCount, plain.getSize());
    }
    WordList normalised;
    if (cleaned && sameBodies) {
      engine->splitCleanWordsAndHashes(clean1, &normalised, hashes2, &hashes2Result, 1);
      haveHashes2 = true;
    } else if (cleaned) {
      engine->splitCleanWords(clean1, &normalised, 1);
    }
    setList(store, nsBBItem::EmlBodyWordsLower, normalised);
  }

  // Of the second body text only its words' count and hashes are used.
  if (text2Result == 0) {
    ascommon::sstring clean2;
    const bool split2 = haveHashes2 ? hashes2Result == 0
                                    : engine->cleanCopy(text2, clean2) == 0 &&
                                          engine->splitCleanHashes(clean2, hashes2, 1) == 0;
    if (split2) {
      setInt(store, nsBBItem::EmlBody2WordCount, hashes2.size());
      SFiprSignature second;
      if (engine->fingerprintHashes(hashes2, &second) == 0 && !(second.signature == first.signature)) {
        setText(store, nsBBItem::EmlBodyFingerprint2, second.signature);
        setInt(store, nsBBItem::EmlBodyFingerprint2Mode, second.mode);
      }
    }
  }

  // The Subject.
  // Cleaned once for its words and its fingerprint.
  ascommon::sstring text3;
  if (engine->buildMessageText(headers, nullptr, &text3, nullptr) == 0) {
    WordList words3;
    ascommon::sstring clean3;
    if (engine->cleanCopy(text3, clean3) == 0 && engine->splitCleanWords(clean3, &words3, 1) == 0) {
      setList(store, nsBBItem::EmlSubjectWords, words3);
      setInt(store, nsBBItem::EmlSubjectWordCount, words3.getSize());
      SFiprSignature subject;
      if (engine->fingerprintCleanText(clean3, &subject) == 0) {
        setText(store, nsBBItem::EmlSubjectFingerprint, subject.signature);
        setInt(store, nsBBItem::EmlSubjectFingerprintMode, subject.mode);
        setText(store, nsBBItem::EmlFingerprintVersion, "2");
      }
    }
  }

  // The parts: the text of the body without the blanked words. Where it is
  // the body's text (no word blanked), its words are the body's, hashed
  // above (all of them: fewer than the split's limit; the debug level
  // writes the words out, so it hashes again).
  SFiprSignature whole;
  const bool sameText = havePlain && engine->getDebug() != 1 && wholeBuilt == 0 &&
                        wholeText.length() == text1.length() &&
                        std::memcmp(wholeText.c_str(), text1.c_str(), text1.length()) == 0;
  int32_t wholeResult = wholeBuilt;
  if (sameText)
    engine->encodeMessageHashes(plainHashes, &whole);
  else if (wholeBuilt == 0)
    wholeResult = engine->fingerprintMessageText(wholeText, &whole);
  if (wholeResult == 0) {
    if (!whole.buffer.empty()) {
      setText(store, nsBBItem::EmlPartsFingerprint, whole.buffer);
      setInt(store, nsBBItem::EmlPartsFingerprintMode, 10);
    } else {
      setText(store, nsBBItem::EmlPartsFingerprint, whole.signature);
      setInt(store, nsBBItem::EmlPartsFingerprintMode, whole.mode);
    }
  }
  return 0;
}

// An engine whose tags are off answers 0 with an empty text, and that empty
// text is stored too; a failed classification stores nothing.
int32_t setTopics(HeaderMap* headers, CPartsContainer* parts, BBInt* store, CCategoryClassifierEngine* classifier) {
  if (!classifier || !store) return 0;
  ascommon::sstring text("");
  const int32_t r = classifier->classify(headers, parts, &text);
  if (r == 0) setText(store, nsBBItem::EmlTopics, text);
  return r;
}

}  // namespace CloudUtils
