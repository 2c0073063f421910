-- The infant's name, which the chart opened by the sibling product's hand-off shows.
ALTER TABLE Infants ADD COLUMN FirstName citext;
ALTER TABLE Infants ADD COLUMN LastName citext;
