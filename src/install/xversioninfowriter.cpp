#include "xversioninfowriter.h"

#include <QSaveFile>

XVersionInfoWriter::XVersionInfoWriter()
{
    setAutoFormatting(true);
}

XVersionInfoWriter::~XVersionInfoWriter() = default;

void XVersionInfoWriter::setComponents(const QList<VersionComponent> &components)
{
    m_components = components;
}

void XVersionInfoWriter::writeFile(const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    writeDocument(&file);
    setDevice(nullptr);
    file.commit(); // after a failed write this drops the new file and keeps the old
}

void XVersionInfoWriter::writeDocument(QIODevice *device)
{
    setDevice(device);
    writeStartDocument();
    writeDTD(QStringLiteral("<!DOCTYPE VtVersionInfo>"));
    writeStartElement(QStringLiteral("VtVersionInfo"));
    writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    writeAttribute(QStringLiteral("name"), m_name);
    for (const VersionComponent &component : qAsConst(m_components))
        writeComponent(component);
    writeEndElement();
    writeEndDocument();
}

void XVersionInfoWriter::writeComponent(const VersionComponent &component)
{
    writeStartElement(QStringLiteral("Component"));
    writeTextElement(QStringLiteral("Name"), component.name());
    writeTextElement(QStringLiteral("Version"), component.version());
    writeTextElement(QStringLiteral("Date"), component.date());
    writeTextElement(QStringLiteral("Caption"), component.caption());
    writeTextElement(QStringLiteral("Url"), component.url().toString());
    writeTextElement(QStringLiteral("Checksum"), component.checksum());
    writeTextElement(QStringLiteral("Guid"), component.guid());

    const auto writeIfSet = [this](const QString &element, const QString &text) {
        if (!text.isEmpty())
            writeTextElement(element, text);
    };
    writeIfSet(QStringLiteral("MinimumVersion"), component.minimumVersion());
    writeIfSet(QStringLiteral("Category"), component.category());
    writeIfSet(QStringLiteral("Type"), component.type());
    writeIfSet(QStringLiteral("SuggestedVersion"), component.suggestedVersion());
    writeIfSet(QStringLiteral("LanguageComponent"), component.languageComponent());

    const QList<VersionDependency> dependencies = component.dependencies();
    if (!dependencies.isEmpty()) {
        writeStartElement(QStringLiteral("DependencyList"));
        for (const VersionDependency &dependency : dependencies) {
            writeEmptyElement(QStringLiteral("Dependency"));
            writeAttribute(QStringLiteral("guid"), dependency.guid());
            writeAttribute(QStringLiteral("version"), dependency.version());
        }
        writeEndElement();
    }
    writeEndElement();
}
