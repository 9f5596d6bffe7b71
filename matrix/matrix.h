// KvMatrix: a dense matrix of doubles with value semantics, its operators and its text form
// "KvMatrix(1, 2; 3, 4)".
//
// The four public fields are read directly by other libraries (the image library's affine
// warp walks rowPointers), so their order and types are fixed and the class has no virtuals.
// Invariant: when rows and columns are both non-zero, data holds rows x columns doubles in
// row-major order and rowPointers[i] == data + i * columns, both arrays owned and allocated
// with new[]; otherwise both pointers are null and the sizes stay as given (3 x 0 has 3 rows).
// Index and size arguments are not checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

class KvMatrix {
public:
    std::int32_t rows;
    std::int32_t columns;
    double** rowPointers;
    double* data;

    KvMatrix();
    // Elements not initialised.
    KvMatrix(int rows, int columns);
    KvMatrix(int rows, int columns, double value);
    // Copies rows x columns doubles in row-major order.
    KvMatrix(int rows, int columns, double* values);
    // Copies the first rows x columns elements; a shorter vector is refused.
    KvMatrix(int rows, int columns, std::vector<double> values);
    KvMatrix(const KvMatrix& other);
    // Takes the other's storage and leaves it 0 x 0.
    KvMatrix(KvMatrix&& other) noexcept;
    ~KvMatrix();

    KvMatrix& operator=(const KvMatrix& other);
    KvMatrix& operator=(KvMatrix&& other) noexcept;

    // Releases the storage: 0 x 0.
    void Clear();
    // New sizes, storage allocated anew, elements not initialised.
    void Resize(int rows, int columns);

    int GetRows() const;
    int GetColumns() const;
    int GetMaxRowIndex() const;
    int GetMaxColumnIndex() const;
    bool IsEmpty() const;

    double& operator()(int row, int column) const;
    double* operator[](int row) const;
    double* GetRowPointer(int row);

    // Bounds inclusive.
    KvMatrix Cut(int firstRow, int lastRow, int firstColumn, int lastColumn) const;
    KvMatrix GetRow(int row) const;
    KvMatrix GetColumn(int column) const;

protected:
    void Free_Matrix();
    // Storage for the current sizes. Negative sizes, or more elements than can be addressed,
    // throw the standard allocation exception and leave the matrix 0 x 0.
    void Alloc_Matrix();
};

// Other libraries rely on this layout.
static_assert(offsetof(KvMatrix, rows) == 0 && offsetof(KvMatrix, columns) == 4 &&
              offsetof(KvMatrix, rowPointers) == 8 && offsetof(KvMatrix, data) == 16 &&
              sizeof(KvMatrix) == 24);

// Shape errors throw KvException naming A's rows and columns, then B's.
KvMatrix operator+(const KvMatrix& a, const KvMatrix& b);
KvMatrix operator+(double x, const KvMatrix& a);
KvMatrix operator+(const KvMatrix& a, double x);
KvMatrix operator-(const KvMatrix& a, const KvMatrix& b);
KvMatrix operator-(double x, const KvMatrix& a);
KvMatrix operator-(const KvMatrix& a, double x);
KvMatrix operator-(const KvMatrix& a);
// Each element summed from +0 in ascending k.
KvMatrix operator*(const KvMatrix& a, const KvMatrix& b);
KvMatrix operator*(double x, const KvMatrix& a);
KvMatrix operator*(const KvMatrix& a, double x);
KvMatrix KvPointProduct(const KvMatrix& a, const KvMatrix& b);
KvMatrix operator/(const KvMatrix& a, double x);
// Not supported: a verification box, then KvException.
KvMatrix operator/(const KvMatrix& a, const KvMatrix& b);
KvMatrix operator/(double x, const KvMatrix& a);

KvMatrix KvTranspose(const KvMatrix& a);
// An empty operand gives a copy of the other one.
KvMatrix KvAppendRows(const KvMatrix& a, const KvMatrix& b);
KvMatrix KvAppendColumns(const KvMatrix& a, const KvMatrix& b);

// Elements through the stream's own double insertion; no line end.
std::ostream& operator<<(std::ostream& out, const KvMatrix& a);
// Every error throws KvException and leaves the target as it was.
std::istream& operator>>(std::istream& in, KvMatrix& a);
