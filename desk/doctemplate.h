// Document templates: one kind of Kvdesk window (document class, frame and menu), its document
// string and its open documents.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desk/request.h"

class KvdeskDocTemplate {
public:
    using Factory = std::function<std::unique_ptr<KvdeskDocument>()>;

    // docString: "\n" separated fields; the second one is the document name ("CConsole" ...),
    // the fourth and fifth the file filter and its extensions.
    KvdeskDocTemplate(unsigned resourceId, std::string docString, Factory factory);
    ~KvdeskDocTemplate();
    KvdeskDocTemplate(const KvdeskDocTemplate&) = delete;
    KvdeskDocTemplate& operator=(const KvdeskDocTemplate&) = delete;

    unsigned GetResourceId() const { return m_ResourceId; }
    // Field i of the document string ("" past the last).
    std::string GetDocString(int field) const;
    std::string GetDocName() const { return GetDocString(1); }

    // A new document of the template, owned by it; null when the factory makes none.
    KvdeskDocument* CreateNewDocument();
    // The open document with exactly this name, or null.
    KvdeskDocument* FindDocument(const std::string& name) const;
    const std::vector<KvdeskDocument*>& GetDocuments() const { return m_Documents; }
    // Destroys the document (its last frame has gone).
    void RemoveDocument(KvdeskDocument* document);

    void SetFactory(Factory factory) { m_Factory = std::move(factory); }

private:
    unsigned m_ResourceId;
    std::string m_DocString;
    Factory m_Factory;
    std::vector<KvdeskDocument*> m_Documents;
};
