/*
 * Implements the storage, arithmetic and text form of KvMatrix. Every constructor and Resize end
 * in Alloc_Matrix, which allocates one row-major block of doubles plus an array of row pointers
 * into it. Free_Matrix releases both and sets the sizes to 0. The arithmetic builds a result of
 * the left operand's shape through the Elementwise helpers, after RequireSameShape where two
 * matrices meet; the product goes to detail::MultiplyInto. operator<< writes "KvMatrix(a, b; c,
 * d)" and operator>> reads that form back, collecting every value before it assigns the target.
 */
#include "matrix/matrix.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <limits>
#include <new>
#include <ostream>
#include <string>
#include <utility>

#include "matrix/kernels.h"
#include "services/kernel/exception.h"
#include "services/kernel/literal.h"

namespace detail {
namespace {

// Elements held by a matrix, 0 when either size is 0.
std::size_t ElementCount(const KvMatrix& a) {
    // Any size of 0 or below counts as no elements, so a 3 x 0 or negative-sized matrix gives 0
    // and the copies and fills below touch nothing through its null data.
    if (a.rows <= 0 || a.columns <= 0) return 0;
    return static_cast<std::size_t>(a.rows) * static_cast<std::size_t>(a.columns);
}

template <class Op>
KvMatrix Elementwise(const KvMatrix& a, Op op) {
    KvMatrix r(a.rows, a.columns);
    const std::size_t n = ElementCount(a);
    // The result always takes a's shape; the loop covers a's count of elements.
    for (std::size_t i = 0; i < n; ++i) r.data[i] = op(a.data[i]);
    return r;
}

template <class Op>
KvMatrix Elementwise(const KvMatrix& a, const KvMatrix& b, Op op) {
    KvMatrix r(a.rows, a.columns);
    const std::size_t n = ElementCount(a);
    // b is read at the same flat index as a, so b must hold at least a's count; every caller
    // passes both through RequireSameShape first.
    for (std::size_t i = 0; i < n; ++i) r.data[i] = op(a.data[i], b.data[i]);
    return r;
}

void RequireSameShape(const KvMatrix& a, const KvMatrix& b, const char* message) {
    if (a.rows != b.rows || a.columns != b.columns) {
        throw KvException(message, a.rows, a.columns, b.rows, b.columns);
    }
}

}  // namespace
}  // namespace detail

KvMatrix::KvMatrix() : rows(0), columns(0), rowPointers(nullptr), data(nullptr) {}

KvMatrix::KvMatrix(int r, int c) : rows(r), columns(c), rowPointers(nullptr), data(nullptr) {
    Alloc_Matrix();
}

KvMatrix::KvMatrix(int r, int c, double value) : KvMatrix(r, c) {
    std::fill_n(data, detail::ElementCount(*this), value);
}

KvMatrix::KvMatrix(int r, int c, double* values) : KvMatrix(r, c) {
    std::copy_n(values, detail::ElementCount(*this), data);
}

KvMatrix::KvMatrix(int r, int c, std::vector<double> values)
    : rows(r), columns(c), rowPointers(nullptr), data(nullptr) {
    // Negative sizes are the allocation's to refuse.
    if (r > 0 && c > 0 &&
        values.size() < static_cast<std::size_t>(r) * static_cast<std::size_t>(c)) {
        throw KvException("KvMatrix: vector con menos de %dx%d elementos", r, c);
    }
    Alloc_Matrix();
    // Only the first r x c values are copied: a 2 x 2 matrix built from five values ignores the
    // fifth.
    std::copy_n(values.data(), detail::ElementCount(*this), data);
}

// Delegating to the sizing constructor allocates the storage before the copy fills it.
KvMatrix::KvMatrix(const KvMatrix& other) : KvMatrix(other.rows, other.columns) {
    std::copy_n(other.data, detail::ElementCount(other), data);
}

KvMatrix::KvMatrix(KvMatrix&& other) noexcept
    : rows(other.rows), columns(other.columns), rowPointers(other.rowPointers), data(other.data) {
    // The moved-from matrix is left 0 x 0 with null pointers, so its destructor frees nothing.
    other.rows = other.columns = 0;
    other.rowPointers = nullptr;
    other.data = nullptr;
}

KvMatrix::~KvMatrix() {
    Free_Matrix();
}

KvMatrix& KvMatrix::operator=(const KvMatrix& other) {
    if (this == &other) return *this;
    // The old storage is released before the new allocation, so if Alloc_Matrix throws, this
    // matrix ends 0 x 0 and its old contents are gone.
    Free_Matrix();
    rows = other.rows;
    columns = other.columns;
    Alloc_Matrix();
    std::copy_n(other.data, detail::ElementCount(other), data);
    return *this;
}

KvMatrix& KvMatrix::operator=(KvMatrix&& other) noexcept {
    if (this == &other) return *this;
    // Free_Matrix leaves this matrix 0 x 0 with null pointers; the swaps hand those to other,
    // which ends 0 x 0.
    Free_Matrix();
    std::swap(rows, other.rows);
    std::swap(columns, other.columns);
    std::swap(rowPointers, other.rowPointers);
    std::swap(data, other.data);
    return *this;
}

void KvMatrix::Clear() {
    Free_Matrix();
}

// delete[] on null does nothing, so Clear followed by the destructor frees each array once.
void KvMatrix::Free_Matrix() {
    delete[] rowPointers;
    delete[] data;
    rowPointers = nullptr;
    data = nullptr;
    rows = columns = 0;
}

void KvMatrix::Alloc_Matrix() {
    // The pointers are nulled first because the matrix stays without storage when a size is 0,
    // while the sizes themselves are kept.
    rowPointers = nullptr;
    data = nullptr;
    if (rows == 0 || columns == 0) return;
    try {
        if (rows < 0 || columns < 0) throw std::bad_array_new_length();
        // At most 2^62 elements: new[] itself refuses what cannot be addressed.
        const std::size_t count =
            static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
        data = new double[count];
        // If this second allocation throws, data is already allocated and the handler below frees
        // it; rowPointers is still null.
        rowPointers = new double*[static_cast<std::size_t>(rows)];
    } catch (...) {
        delete[] data;
        data = nullptr;
        // Zeroing the sizes keeps the invariant (null pointers only with a zero size) before the
        // exception is rethrown.
        rows = columns = 0;
        throw;
    }
    // Row i starts i x columns elements into data: a 3 x 4 matrix has rows at offsets 0, 4 and 8.
    for (std::int32_t i = 0; i < rows; ++i) {
        rowPointers[i] = data + static_cast<std::size_t>(i) * static_cast<std::size_t>(columns);
    }
}

void KvMatrix::Resize(int r, int c) {
    Free_Matrix();
    rows = r;
    columns = c;
    Alloc_Matrix();
}

int KvMatrix::GetRows() const {
    return rows;
}
int KvMatrix::GetColumns() const {
    return columns;
}
int KvMatrix::GetMaxRowIndex() const {
    return rows - 1;
}
int KvMatrix::GetMaxColumnIndex() const {
    return columns - 1;
}
bool KvMatrix::IsEmpty() const {
    return rows == 0 || columns == 0;
}

// Although the method is const, it returns a writable reference into the shared storage.
double& KvMatrix::operator()(int row, int column) const {
    return rowPointers[row][column];
}
double* KvMatrix::operator[](int row) const {
    return rowPointers[row];
}
double* KvMatrix::GetRowPointer(int row) {
    return rowPointers[row];
}

KvMatrix KvMatrix::Cut(int firstRow, int lastRow, int firstColumn, int lastColumn) const {
    // Both bounds are inclusive, so Cut(1, 2, 0, 0) gives a 2 x 1 matrix of rows 1 and 2 of column
    // 0.
    KvMatrix r(lastRow - firstRow + 1, lastColumn - firstColumn + 1);
    for (int i = 0; i < r.rows; ++i) {
        std::copy_n(rowPointers[firstRow + i] + firstColumn, r.columns, r.rowPointers[i]);
    }
    return r;
}

KvMatrix KvMatrix::GetRow(int row) const {
    return Cut(row, row, 0, columns - 1);
}

KvMatrix KvMatrix::GetColumn(int column) const {
    return Cut(0, rows - 1, column, column);
}

KvMatrix operator+(const KvMatrix& a, const KvMatrix& b) {
    detail::RequireSameShape(a, b, "Suma de matices con dimensiones incompatibles %dx%d %dx%d");
    return detail::Elementwise(a, b, [](double x, double y) { return x + y; });
}

KvMatrix operator+(double x, const KvMatrix& a) {
    return detail::Elementwise(a, [x](double e) { return x + e; });
}

KvMatrix operator+(const KvMatrix& a, double x) {
    return detail::Elementwise(a, [x](double e) { return e + x; });
}

KvMatrix operator-(const KvMatrix& a, const KvMatrix& b) {
    detail::RequireSameShape(a, b, "Resta de matices con dimensiones incompatibles %dx%d %dx%d");
    return detail::Elementwise(a, b, [](double x, double y) { return x - y; });
}

KvMatrix operator-(double x, const KvMatrix& a) {
    return detail::Elementwise(a, [x](double e) { return x - e; });
}

KvMatrix operator-(const KvMatrix& a, double x) {
    return detail::Elementwise(a, [x](double e) { return e - x; });
}

KvMatrix operator-(const KvMatrix& a) {
    return detail::Elementwise(a, [](double e) { return -e; });
}

KvMatrix operator*(const KvMatrix& a, const KvMatrix& b) {
    if (a.columns != b.rows) {
        throw KvException("Producto de matices con dimensiones incompatibles %dx%d %dx%d", a.rows,
                          a.columns, b.rows, b.columns);
    }
    KvMatrix r(a.rows, b.columns);
    // A product with an empty result skips the kernel. A 2 x 0 times 0 x 3 product is not empty:
    // MultiplyInto gets k = 0 and fills the 2 x 3 result with zeros without reading either
    // operand.
    if (!r.IsEmpty()) {
        detail::MultiplyInto(a.rows, b.columns, a.columns, a.data, a.columns, b.data, b.columns,
                             r.data, r.columns);
    }
    return r;
}

KvMatrix operator*(double x, const KvMatrix& a) {
    return detail::Elementwise(a, [x](double e) { return x * e; });
}

KvMatrix operator*(const KvMatrix& a, double x) {
    return detail::Elementwise(a, [x](double e) { return e * x; });
}

KvMatrix KvPointProduct(const KvMatrix& a, const KvMatrix& b) {
    detail::RequireSameShape(a, b,
                             "Point Product de matices con dimensiones incompatibles %dx%d %dx%d");
    return detail::Elementwise(a, b, [](double x, double y) { return x * y; });
}

KvMatrix operator/(const KvMatrix& a, double x) {
    return detail::Elementwise(a, [x](double e) { return e / x; });
}

KvMatrix operator/(const KvMatrix& a, const KvMatrix& b) {
    KvVerifyFun("0", "kvmatrix", 568, nullptr);
    throw KvException("operator/: division de matrices no soportada");
}

KvMatrix operator/(double x, const KvMatrix& a) {
    KvVerifyFun("0", "kvmatrix", 592, nullptr);
    throw KvException("operator/: division de matrices no soportada");
}

KvMatrix KvTranspose(const KvMatrix& a) {
    KvMatrix t(a.columns, a.rows);
    for (int i = 0; i < t.rows; ++i) {
        // Element (i, j) of the result is element (j, i) of a.
        for (int j = 0; j < t.columns; ++j) t.rowPointers[i][j] = a.rowPointers[j][i];
    }
    return t;
}

KvMatrix KvAppendRows(const KvMatrix& a, const KvMatrix& b) {
    // An empty a gives a copy of b, whatever b's column count is; the column check applies only
    // when both hold elements.
    if (a.IsEmpty()) return b;
    if (b.IsEmpty()) return a;
    if (a.columns != b.columns) throw KvException("KvAppendRows: Dimensiones incompatibles");
    KvMatrix r(a.rows + b.rows, a.columns);
    // The inner copy returns the end of a's elements, so b's rows follow at once; row-major
    // storage makes the appended matrix one contiguous copy.
    std::copy_n(b.data, detail::ElementCount(b),
                std::copy_n(a.data, detail::ElementCount(a), r.data));
    return r;
}

KvMatrix KvAppendColumns(const KvMatrix& a, const KvMatrix& b) {
    if (a.IsEmpty()) return b;
    if (b.IsEmpty()) return a;
    if (a.rows != b.rows) throw KvException("KvAppendColumns: Dimensiones incompatibles");
    KvMatrix r(a.rows, a.columns + b.columns);
    for (int i = 0; i < r.rows; ++i) {
        // Each result row is a's row followed by b's row, copied the same way.
        std::copy_n(b.rowPointers[i], b.columns,
                    std::copy_n(a.rowPointers[i], a.columns, r.rowPointers[i]));
    }
    return r;
}

std::ostream& operator<<(std::ostream& out, const KvMatrix& a) {
    out << "KvMatrix(";
    for (int i = 0; i < a.rows; ++i) {
        if (i > 0) out << "; ";
        for (int j = 0; j < a.columns; ++j) {
            if (j > 0) out << ", ";
            // Values are formatted by the stream's current settings, so its precision decides how
            // exactly the text reads back.
            out << a.rowPointers[i][j];
        }
    }
    return out << ')';
}

namespace detail {
namespace {

// The next character after white space; the end of the input is an error of its own.
char NextCharacter(std::istream& in) {
    in >> std::ws;
    const int c = in.get();
    if (c == std::char_traits<char>::eof()) {
        throw KvException("operator>>: Error reading KvMatrix: unexpected end of input");
    }
    return static_cast<char>(c);
}

// The stream's extractor refuses the "inf" and "nan" (any case, either sign) that its inserter
// writes for non-finite values; they are read here so the written text always reads back.
bool ReadNonFinite(std::istream& in, double& value) {
    // A sign is taken only when a letter follows it. Otherwise it is put back so the numeric
    // extraction reads a value such as "-2.5" whole.
    const int first = in.peek();
    const bool negative = first == '-';
    if (first == '+' || negative) {
        in.get();
        if (!std::isalpha(in.peek())) {
            in.unget();
            return false;
        }
    } else if (!std::isalpha(first)) {
        return false;
    }
    std::string word;
    while (std::isalpha(in.peek())) word += static_cast<char>(std::tolower(in.get()));
    if (word == "inf" || word == "infinity") {
        value = negative ? -std::numeric_limits<double>::infinity()
                         : std::numeric_limits<double>::infinity();
    } else if (word == "nan") {
        value = negative ? -std::numeric_limits<double>::quiet_NaN()
                         : std::numeric_limits<double>::quiet_NaN();
    } else {
        // A word that is neither form, such as "abc", has already been consumed when this throws.
        throw KvException("operator>>: Error reading KvMatrix: number expected");
    }
    return true;
}

double ReadValue(std::istream& in) {
    double value;
    in >> std::ws;
    if (ReadNonFinite(in, value)) return value;
    in >> value;
    if (in.fail()) throw KvException("operator>>: Error reading KvMatrix: number expected");
    return value;
}

}  // namespace
}  // namespace detail

std::istream& operator>>(std::istream& in, KvMatrix& a) {
    in >> "KvMatrix(";
    // "KvMatrix()" reads as an empty matrix: the target is cleared to 0 x 0.
    if (detail::NextCharacter(in) == ')') {
        a.Clear();
        return in;
    }
    // The character read to test for ')' starts the first value, so it goes back to the stream.
    in.unget();

    // Values in reading order; the target changes only once everything was read.
    std::vector<double> values;
    std::size_t columns = 0;  // fixed by the first completed row
    std::size_t rowCount = 0;
    std::size_t rowLength = 0;
    // For "1, 2; 3, 4)": 1 and 2 close the first row at ';', fixing columns = 2; 3 and 4 close the
    // second at ')', length 2 matches and the loop stops with rowCount = 2.
    for (;;) {
        values.push_back(detail::ReadValue(in));
        ++rowLength;
        const char c = detail::NextCharacter(in);
        if (c == ',') continue;
        if (c != ';' && c != ')') {
            throw KvException("operator>>: Error reading KvMatrix: unknown character %c", c);
        }
        if (rowCount == 0) columns = rowLength;
        if (rowLength != columns) {
            throw KvException("operator>>: Error reading KvMatrix: rows with different length");
        }
        ++rowCount;
        rowLength = 0;
        if (c == ')') break;
    }
    // The target is replaced only here, after the whole text was read, so every earlier throw
    // leaves it unchanged.
    a = KvMatrix(static_cast<int>(rowCount), static_cast<int>(columns), std::move(values));
    return in;
}
