#include "imaging/core/task_pattern.h"

#include <cxxabi.h>

#include <cstdlib>
#include <iostream>
#include <memory>

void QelTaskDestructor(QelTask& task) noexcept {
    task.m_Part = nullptr;
}

QelRoDRef QelRoDIntersection(const QelRoDRef& a, const QelRoDRef& b) {
    return QelRoDRef(a.RoD().Intersection(b.RoD()));
}

QelRoDRef QelRoDDisplaceSides(const QelRoDRef& r, int dbx, int dby, int dbz, int dbt, int dex,
                              int dey, int dez, int det) {
    return QelRoDRef(r.RoD().DisplaceSides(dbx, dby, dbz, dbt, dex, dey, dez, det));
}

QelRegionOfDefinition* QelRoDCutPart(const QelRoDRef& region, int i, int n, QelPartCut cut) {
    switch (cut) {
        case QelPartCut::Horizontal:
            return region.RoDHorizontalPart(i, n);
        case QelPartCut::Vertical:
            return region.RoDVerticalPart(i, n);
        case QelPartCut::Part:
            break;
    }
    return region.RoDPart(i, n);
}

namespace detail {

void ReportTaskFailure(int i, const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    std::cout << "Error en CTask " << i << " de tipo " << (name ? name.get() : type.name())
              << std::endl;
}

}  // namespace detail
