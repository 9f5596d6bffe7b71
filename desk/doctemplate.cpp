/*
 * Holds one document kind's newline-separated description string and the documents it made, which
 * it owns: CreateNewDocument builds one through the factory and lists it, RemoveDocument unlists
 * and deletes it, and the destructor deletes whatever is still listed.
 */
#include "desk/doctemplate.h"

#include <algorithm>

KvdeskDocTemplate::KvdeskDocTemplate(unsigned resourceId, std::string docString, Factory factory)
    : m_ResourceId(resourceId), m_DocString(std::move(docString)), m_Factory(std::move(factory)) {}

KvdeskDocTemplate::~KvdeskDocTemplate() {
    for (KvdeskDocument* document : m_Documents) delete document;
}

std::string KvdeskDocTemplate::GetDocString(int field) const {
    std::size_t begin = 0;
    for (int i = 0; i < field; ++i) {
        begin = m_DocString.find('\n', begin);
        if (begin == std::string::npos) return {};
        ++begin;
    }
    // With "a\nCConsole\nx", field 1 moves past the newline at index 1 to index 2 and takes up to
    // the next newline; the last field has no newline after it, so npos makes substr run to the
    // end.
    return m_DocString.substr(begin, m_DocString.find('\n', begin) - begin);
}

KvdeskDocument* KvdeskDocTemplate::CreateNewDocument() {
    std::unique_ptr<KvdeskDocument> document = m_Factory ? m_Factory() : nullptr;
    if (!document) return nullptr;
    document->m_Template = this;
    m_Documents.push_back(document.get());
    return document.release();
}

KvdeskDocument* KvdeskDocTemplate::FindDocument(const std::string& name) const {
    for (KvdeskDocument* document : m_Documents)
        if (document->GetName() == name) return document;
    return nullptr;
}

void KvdeskDocTemplate::RemoveDocument(KvdeskDocument* document) {
    auto found = std::find(m_Documents.begin(), m_Documents.end(), document);
    // A pointer that is not listed here is left alone and not deleted.
    if (found == m_Documents.end()) return;
    m_Documents.erase(found);
    delete document;
}
